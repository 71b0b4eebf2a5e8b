#include "utf8.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace vozavav {
namespace {

struct SurrogateCase {
  const char* why;
  std::string_view bytes;
  std::size_t refusedLength;   // with Surrogates::Refused
  std::size_t acceptedLength;  // with Surrogates::Accepted
  std::uint32_t codePoint;     // where a length is not 0
};

// The length and code point of the character at the start of `bytes`; code
// point 0 where none begins.
std::pair<std::size_t, std::uint32_t> decoded(std::string_view bytes, Surrogates surrogates) {
  std::uint32_t codePoint = 0;
  const std::size_t length = decodeUtf8(bytes, 0, codePoint, surrogates);
  return {length, length == 0 ? 0 : codePoint};
}

// Surrogates are what the two readings differ on.
TEST(Utf8Test, SurrogatesDecodeOnlyWhenAccepted) {
  const SurrogateCase cases[] = {
      {"the last character before the surrogates", "\xed\x9f\xbf", 3, 3, 0xD7FF},
      {"the first surrogate", "\xed\xa0\x80", 0, 3, 0xD800},
      {"the last surrogate", "\xed\xbf\xbf", 0, 3, 0xDFFF},
      {"the first character after them", "\xee\x80\x80", 3, 3, 0xE000},
      // Cut short, or continued by a byte that continues nothing: no
      // character either way.
      {"a surrogate cut short", "\xed\xa0", 0, 0, 0},
      {"a surrogate with a stray last byte", "\xed\xa0\x41", 0, 0, 0},
      {"an overlong form", "\xe0\x9f\xbf", 0, 0, 0},
  };
  for (const SurrogateCase& c : cases) {
    SCOPED_TRACE(c.why);
    const auto expected = [&](std::size_t length) {
      return std::pair<std::size_t, std::uint32_t>(length, length == 0 ? 0 : c.codePoint);
    };
    EXPECT_EQ(decoded(c.bytes, Surrogates::Refused), expected(c.refusedLength));
    EXPECT_EQ(decoded(c.bytes, Surrogates::Accepted), expected(c.acceptedLength));
  }
}

}  // namespace
}  // namespace vozavav
