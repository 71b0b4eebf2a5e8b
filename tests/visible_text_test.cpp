/*
 * Checks which characters appendVisibleText leaves as they are and which it spells out. Each row
 * gives some bytes and the text expected for them.
 */
#include "visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vozavav {
namespace {

// Starts from an empty string, since the function under test appends to what it is given.
std::string shown(std::string_view bytes) {
  std::string text;
  appendVisibleText(text, bytes);
  return text;
}

// An escaped character shows its code point, as <U+001B>, while bytes that form no character show
// one by one, as <E2><80>. Several rows sit on the edge of a range: U+2027 stands but U+2028 is
// escaped, and U+009F is escaped but U+00A0 stands.
TEST(VisibleTextTest, EscapesWhatATerminalWouldActOnOrHide) {
  const struct {
    const char* why;
    // A std::string, so that a row can hold a NUL byte.
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"nothing", "", ""},
      {"printable ASCII and UTF-8 stand", "m\xc3\xa8tre \xe5\xad\x97~",
       "m\xc3\xa8tre \xe5\xad\x97~"},
      {"a character past U+FFFF stands", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"a title, a bell and a colour", "\x1b]0;T\x07\x1b[31m", "<U+001B>]0;T<U+0007><U+001B>[31m"},
      {"a tab and a line end", "a\tb\r\n", "a<U+0009>b<U+000D><U+000A>"},
      {"NUL and DEL", std::string("\0\x7f", 2), "<U+0000><U+007F>"},
      {"the last C0 control, and the line and paragraph separators",
       "\x1f \xe2\x80\xa7\xe2\x80\xa8\xe2\x80\xa9", "<U+001F> \xe2\x80\xa7<U+2028><U+2029>"},
      {"the C1 controls, and the first character after them", "\xc2\x80\xc2\x9b\xc2\x9f\xc2\xa0",
       "<U+0080><U+009B><U+009F>\xc2\xa0"},
      {"the bidirectional controls",
       // NOLINTNEXTLINE(misc-misleading-bidirectional): they are what is under test
       "\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x80\xae\xe2\x81\xa6\xe2\x81\xa9",
       "<U+061C><U+200E><U+200F><U+202A><U+202E><U+2066><U+2069>"},
      {"invisible characters", "\xc2\xad\xe2\x80\x8b\xef\xbb\xbf", "<U+00AD><U+200B><U+FEFF>"},
      {"bytes that are not UTF-8: a stray continuation, a cut and an overlong form",
       "\x9b|\xe2\x80|\xc0\xaf", "<9B>|<E2><80>|<C0><AF>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(shown(c.bytes), c.shown);
  }
}

}  // namespace
}  // namespace vozavav
