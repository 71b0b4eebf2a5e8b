// Showing bytes that come from outside the programs (a name, a path, a link
// target, a line of a definition file) on a terminal: the one rule for which
// characters are escaped, and how. Nothing here allocates, so the converter
// uses it as the tools do.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vozavav {

// Characters a terminal would act on or hide: C0 controls, DEL and the C1
// controls, the soft hyphen, the Arabic letter mark, zero-width and
// bidirectional formatting characters, the line and paragraph separators,
// the byte order mark and the interlinear annotation marks.
bool mustEscape(std::uint32_t codePoint);

// The characters that set the direction of the text around them, so that
// what follows displays in another order than it is stored: U+061C, U+200E,
// U+200F, U+202A to U+202E and U+2066 to U+2069. mustEscape() holds for each.
bool isBidirectionalControl(std::uint32_t codePoint);

// How one character, or one byte that is not well-formed UTF-8, is shown.
struct ShownCharacter {
  // "<U+10FFFF>", the longest escape.
  static constexpr std::size_t MaxEscapeSize = 3 + 6 + 1;

  std::size_t length = 1;       // of the bytes it stands for
  std::uint32_t codePoint = 0;  // its code point; the byte's value for a byte that is not UTF-8
  bool wellFormed = true;       // false for a byte that is not well-formed UTF-8
  std::array<char, MaxEscapeSize> escapeBytes{};
  std::size_t escapeSize = 0;  // 0: shown as it stands

  // What shows it instead of its bytes, or empty when it stands as it is.
  std::string_view escape() const { return {escapeBytes.data(), escapeSize}; }
};

// The character at bytes[i] (i < bytes.size()): one that mustEscape() holds
// for as "<U+XXXX>" (six hexadecimal digits past U+FFFF), a byte that does not
// begin a well-formed UTF-8 character (decodeUtf8()) as "<XX>", both in
// upper-case hexadecimal; any other character as it stands. A tab is
// "<U+0009>": only the excerpt of a finding's line shows it as spaces.
ShownCharacter showCharacter(std::string_view bytes, std::size_t i);

// `bytes` as a terminal may show them, piece by piece: either a run of
// characters that stand as they are, or the escape of one character or byte,
// as showCharacter() has them. Nothing shown is a control byte or part of an
// escape sequence, and the pieces together are valid UTF-8.
//
//   VisibleText shown(bytes);
//   for (std::string_view piece = shown.next(); !piece.empty(); piece = shown.next()) ...
class VisibleText {
 public:
  explicit VisibleText(std::string_view bytes) : rest_(bytes) {}

  // The next piece, or an empty one when all of `bytes` is shown. An escape
  // lives in this object, until the next call.
  std::string_view next();

  // Whether the piece next() last returned is an escape.
  bool escaped() const { return current_.escapeSize > 0; }

 private:
  std::string_view rest_;
  ShownCharacter current_;
};

// Appends `bytes` as VisibleText shows them to `text`, a std::string or any
// type with append(const char*, std::size_t).
template <typename Text>
void appendVisibleText(Text& text, std::string_view bytes) {
  VisibleText shown(bytes);
  for (std::string_view piece = shown.next(); !piece.empty(); piece = shown.next()) {
    text.append(piece.data(), piece.size());
  }
}

}  // namespace vozavav
