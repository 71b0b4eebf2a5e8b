#include "definition_patch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vozavav {
namespace {

LineEdit deletion(std::size_t offset, std::size_t length) {
  return {offset, length, "", EditPurpose::DeleteBlanksAfterName};
}

// The form of diff -u: three lines of context, so that two changes with at
// most six unchanged lines between them share a hunk, and each hunk's new
// start counts the lines that the hunks before it add.
TEST(DefinitionPatchTest, WritesTheDiffAsDiffUDoes) {
  const LineEdit tabToSpace{1, 1, " ", EditPurpose::OneSpaceBeforeName};
  const struct {
    const char* why;
    std::string bytes;
    std::vector<LineEdits> lines;
    std::string fixed;
    std::string diff;
  } cases[] = {
      {"lines 2 and 10 of eleven, the last without its LF: two hunks",
       "0 L\n1 a \n# 3\n# 4\n# 5\n# 6\n# 7\n# 8\n# 9\n5\tb\n# 11",
       {{2, "1 a ", {deletion(3, 1)}}, {10, "5\tb", {tabToSpace}}},
       "0 L\n1 a\n# 3\n# 4\n# 5\n# 6\n# 7\n# 8\n# 9\n5 b\n# 11",
       "--- units.txt\n"
       "+++ units.txt\n"
       "@@ -1,5 +1,5 @@\n"
       " 0 L\n"
       "-1 a \n"
       "+1 a\n"
       " # 3\n"
       " # 4\n"
       " # 5\n"
       "@@ -7,5 +7,5 @@\n"
       " # 7\n"
       " # 8\n"
       " # 9\n"
       "-5\tb\n"
       "+5 b\n"
       " # 11\n"
       "\\ No newline at end of file\n"},
      {"lines 2 and 9, six unchanged lines between them: one hunk",
       "0 L\n1 a \n# 3\n# 4\n# 5\n# 6\n# 7\n# 8\n5\tb\n# 10\n# 11\n# 12\n# 13\n",
       {{2, "1 a ", {deletion(3, 1)}}, {9, "5\tb", {tabToSpace}}},
       "0 L\n1 a\n# 3\n# 4\n# 5\n# 6\n# 7\n# 8\n5 b\n# 10\n# 11\n# 12\n# 13\n",
       "--- units.txt\n"
       "+++ units.txt\n"
       "@@ -1,12 +1,12 @@\n"
       " 0 L\n"
       "-1 a \n"
       "+1 a\n"
       " # 3\n"
       " # 4\n"
       " # 5\n"
       " # 6\n"
       " # 7\n"
       " # 8\n"
       "-5\tb\n"
       "+5 b\n"
       " # 10\n"
       " # 11\n"
       " # 12\n"},
      {"a first hunk that adds a line moves the second's new start",
       "0 L\r1 a\n# 3\n# 4\n# 5\n# 6\n# 7\n# 8\n# 9\n# 10\n# 11\n1 b \n# 13\n",
       {{1, "0 L", {{3, 1, "\r\n", EditPurpose::WriteLineFeed}}}, {12, "1 b ", {deletion(3, 1)}}},
       "0 L\r\n1 a\n# 3\n# 4\n# 5\n# 6\n# 7\n# 8\n# 9\n# 10\n# 11\n1 b\n# 13\n",
       "--- units.txt\n"
       "+++ units.txt\n"
       "@@ -1,4 +1,5 @@\n"
       "-0 L\r1 a\n"
       "+0 L\r\n"
       "+1 a\n"
       " # 3\n"
       " # 4\n"
       " # 5\n"
       "@@ -8,5 +9,5 @@\n"
       " # 9\n"
       " # 10\n"
       " # 11\n"
       "-1 b \n"
       "+1 b\n"
       " # 13\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(applyFixes(c.bytes, c.lines), c.fixed);
    EXPECT_EQ(fixesAsDiff("units.txt", c.bytes, c.lines), c.diff);
  }
}

// The lines of a diff end at LF alone: a CR stays in its line, and the LF
// written after a lone CR splits it in two. Lines are found as the converter
// finds them, and a line within seven of the last changed one joins its hunk.
TEST(DefinitionPatchTest, CountsTheLinesThatALineFeedAdds) {
  const std::string bytes = "0 L\r\n1 a\r2 b \r\n# 4\r\n# 5\r\n# 6\r\n# 7\r\n# 8\r\n9 c \x1a x";
  const std::vector<LineEdits> lines = {
      {2, "1 a", {{3, 1, "\r\n", EditPurpose::WriteLineFeed}}},
      {3, "2 b ", {deletion(3, 1)}},
      {9, "9 c ", {deletion(3, 1)}},
  };
  EXPECT_EQ(applyFixes(bytes, lines),
            "0 L\r\n1 a\r\n2 b\r\n# 4\r\n# 5\r\n# 6\r\n# 7\r\n# 8\r\n9 c\x1a x");
  EXPECT_EQ(fixesAsDiff("a b.txt", bytes, lines),
            "--- \"a b.txt\"\n"
            "+++ \"a b.txt\"\n"
            "@@ -1,8 +1,9 @@\n"
            " 0 L\r\n"
            "-1 a\r2 b \r\n"
            "+1 a\r\n"
            "+2 b\r\n"
            " # 4\r\n"
            " # 5\r\n"
            " # 6\r\n"
            " # 7\r\n"
            " # 8\r\n"
            "-9 c \x1a x\n"
            "\\ No newline at end of file\n"
            "+9 c\x1a x\n"
            "\\ No newline at end of file\n");
}

// The file must hold what the checker read: a line that changed, or one
// that is gone, makes nothing.
TEST(DefinitionPatchTest, RefusesAFileThatChanged) {
  const std::vector<LineEdits> lines = {{2, "1 a ", {deletion(3, 1)}}};
  for (const std::string bytes : {"0 L\n1 b \n", "0 L\n", "0 L\x1a\n1 a \n", "0 L\n1 a"}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(applyFixes(bytes, lines), std::nullopt);
    EXPECT_EQ(fixesAsDiff("u", bytes, lines), std::nullopt);
  }
  EXPECT_EQ(fixesAsDiff("u", "0 L\n", {}), "");
}

}  // namespace
}  // namespace vozavav
