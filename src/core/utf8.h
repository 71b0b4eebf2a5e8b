// Reading UTF-8: which bytes make a well-formed character, for the messages
// and excerpts that show a definition line's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vozavav {

// Whether the three-byte form of a surrogate code point (U+D800 to U+DFFF)
// counts as a character. UTF-8 refuses it; generalised UTF-8 takes it, and
// that is how a Windows file name holding a UTF-16 surrogate without its pair
// comes to the programs.
enum class Surrogates { Refused, Accepted };

// The length of the well-formed UTF-8 character at bytes[i], and its code
// point; length 0 when the byte there begins none (a stray continuation byte,
// an overlong form, a surrogate unless `surrogates` accepts it, a code point
// past U+10FFFF, or a character cut short by the end of `bytes`). An ASCII
// byte is a character of length 1.
std::size_t decodeUtf8(std::string_view bytes, std::size_t i, std::uint32_t& codePoint,
                       Surrogates surrogates = Surrogates::Refused);

}  // namespace vozavav
