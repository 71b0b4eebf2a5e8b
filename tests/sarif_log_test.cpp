/*
 * Checks, from tables of cases, two conversions for pointing at a finding in a SARIF log: a byte
 * column into a column counted in code points, and a file path into a URI reference.
 */
#include "sarif_log.h"

#include <gtest/gtest.h>

#include <string>

namespace vozavav {
namespace {

TEST(SarifLogTest, CountsColumnsInCodePoints) {
  const struct {
    const char* why;
    std::string text;
    // Counts from 1 and may lie past the text: "\xc3\xa9" is two bytes but one column, so byte 3
    // is column 2, and byte 6, three further on, is column 5.
    std::size_t byteColumn;
    std::size_t column;
  } cases[] = {
      {"ASCII", "5 abc", 4, 4},
      {"after two-byte characters", "\xc3\xa9\xc3\xa9x", 5, 3},
      {"within a character, its column",
       "a\xe2\x82\xac"
       "b",
       3, 2},
      {"a four-byte character", "\xf0\x9f\x98\x80x", 5, 2},
      {"an invalid byte counts one",
       "\xff\xfe"
       "x",
       3, 3},
      {"a character cut short counts a byte a column", "x\xe2\x82", 3, 3},
      {"one past the end", "\xc3\xa9", 3, 2},
      {"past the bytes read, a byte a column", "\xc3\xa9", 6, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(codePointColumn(c.text, c.byteColumn), c.column);
  }
}

// Bytes with a meaning of their own in a URI must be percent-encoded to stay part of the name: a
// bare # would start a fragment and a bare % an escape.
TEST(SarifLogTest, NamesFilesByUriReferences) {
  const struct {
    const char* path;
    const char* uri;
  } cases[] = {
    {"units.txt", "units.txt"},
    {"examples/traps.txt", "examples/traps.txt"},
    {"my units #2.txt", "my%20units%20%232.txt"},
    {"caf\xc3\xa9.txt", "caf%C3%A9.txt"},
    {"100%.txt", "100%25.txt"},
  // An absolute path is a file URI, as the platform spells paths.
#if defined(_WIN32)
    {"dir\\units.txt", "dir/units.txt"},
    {"C:\\Vara\\a b.txt", "file:///C:/Vara/a%20b.txt"},
    {"\\\\server\\share\\units.txt", "file://server/share/units.txt"},
#else
    {"\xff.txt", "%FF.txt"},
    // A colon in a first segment would make a scheme of what is before it.
    {"a:b.txt", "./a:b.txt"},
    {"a\\b.txt", "a%5Cb.txt"},
    {"/tmp/units.txt", "file:///tmp/units.txt"},
    {"/tmp/a b?.txt", "file:///tmp/a%20b%3F.txt"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fileUri(c.path), c.uri);
  }
}

}  // namespace
}  // namespace vozavav
