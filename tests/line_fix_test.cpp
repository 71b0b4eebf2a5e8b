#include "line_fix.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vozavav {
namespace {

// The line `fix` makes of `text`, or "(none)".
std::string fixedLine(const std::string& text, const std::optional<Fix>& fix) {
  return fix ? applyLineEdits(text, fix->edits) : "(none)";
}

struct FixCase {
  const char* why;
  std::string text;
  std::string start;     // the line the start fix makes, or "(none)"
  std::string trailing;  // the line the trailing blanks' fix makes, or "(none)"
};

TEST(LineFixTest, FixesOnlyWhatHasOneMeaning) {
  const std::string bom = std::string(ByteOrderMark);
  const FixCase cases[] = {
      {"a clean line", "5 metre", "(none)", "(none)"},
      {"a tab for the space", "5\tmetre", "5 metre", "(none)"},
      {"blanks holding a tab", "5 \t metre", "5 metre", "(none)"},
      {"two spaces", "5  metre", "5 metre", "(none)"},
      {"trailing blanks", "5 metre \t", "(none)", "5 metre"},
      {"both ends", "5  metre ", "5 metre", "5  metre"},
      {"blanks before the number", "  5 A", "5 A", "(none)"},
      {"a plus", "+7 C", "7 C", "(none)"},
      {"a point", ".9 E", "0.9 E", "(none)"},
      {"all three, a tab and trailing blanks", " +.5\tA  ", "0.5 A", "(none)"},
      {"a byte order mark on line 1", bom + "0 Length", "0 Length", "(none)"},
      {"a byte order mark, then a blank and a tab", bom + " 5\tA", "5 A", "(none)"},
      // A trailing blank that a fix first brings within the 16 stored bytes.
      {"a name that fits once one blank goes", "5  abcdefghijklmno ", "5 abcdefghijklmno",
       "(none)"},
      {"an empty name is left empty", " 5 ", "5 ", "(none)"},
      // No fix: something else may have been meant.
      {"a minus", "-8 D", "(none)", "(none)"},
      {"blanks then a minus", " -8 D", "(none)", "(none)"},
      {"a comma stays wrong", "1,5\tX", "(none)", "(none)"},
      {"a number that stays wrong", "1e\tX", "(none)", "(none)"},
      {"a tab with no name after it", "5\t", "(none)", "(none)"},
      {"a cut name's trailing blank", "5 abcdefghijklmno pqr", "(none)", "(none)"},
      {"a comment", "# 5 A", "(none)", "(none)"},
      {"a byte order mark before a comment", bom + "# A", "(none)", "(none)"},
  };
  for (const FixCase& c : cases) {
    SCOPED_TRACE(c.why);
    const LineFixes fixes = planLineFixes(c.text, true, true);
    EXPECT_EQ(fixedLine(c.text, fixes.start), c.start);
    EXPECT_EQ(fixedLine(c.text, fixes.trailing), c.trailing);
  }
  // A byte order mark anywhere but at the file's start is no mark.
  EXPECT_FALSE(planLineFixes(bom + "0 Length", false, true).start);
  // Left to another fix, or to none, the trailing blanks stay.
  EXPECT_EQ(fixedLine(" 5 A ", planLineFixes(" 5 A ", false, false).start), "5 A ");
}

TEST(LineFixTest, TellsWhatTheFixedLineStores) {
  const LineFixes fixes = planLineFixes("+0 Mass ", false, true);
  ASSERT_TRUE(fixes.start && fixes.start->stores);
  EXPECT_EQ(fixes.start->stores->kind, LineKind::Category);
  EXPECT_EQ(fixes.start->stores->name, "Mass");
  const LineFixes cut = planLineFixes("5  abcdefghijklmnopq", false, true);
  ASSERT_TRUE(cut.start && cut.start->stores);
  EXPECT_EQ(cut.start->stores->kind, LineKind::Unit);
  EXPECT_EQ(cut.start->stores->name, "abcdefghijklmnop");
}

}  // namespace
}  // namespace vozavav
