/*
 * Small definition files are written to disk and run through checkDefinitionFile, and what it
 * passes to its callback is compared with what is expected. The tests go through checkText, which
 * takes the file's bytes and options and returns the result with the findings in the order they
 * came. They look at where a finding points and what it says, at how findings wait behind a
 * category without units, at the line a fix makes, and at the counts in the result.
 */
#include "definition_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_files.h"

namespace vozavav {
namespace {

using testing::TempDir;
using testing::writeFile;

// One expected finding. Its severity is not listed, since the test looks that up from the rule.
struct Expected {
  long long line;
  // Counted in bytes from 1. A name cut to 16 bytes after "1 " starts at column 3, so its first
  // lost byte is at column 19. A finding at the end of a line stands one past its last byte:
  // column 4 for "# b".
  std::size_t column;
  CheckRule rule;
  std::string word;           // appears in the message
  bool wholeMessage = false;  // `word` is the whole message
};

// A file and the exact findings it must give, in order. An empty list means that the file must
// give none, so those rows guard against false alarms.
struct FindingCase {
  const char* why;
  // Bytes with a NUL among them need the string constructor that takes a length, because a plain
  // literal would end at the first NUL.
  std::string bytes;
  std::vector<Expected> findings;
};

// `count` numbered copies of prefix, number, suffix, each ended by LF.
std::string lines(const std::string& prefix, const std::string& suffix, int count) {
  std::string text;
  for (int i = 1; i <= count; ++i)
    text.append(prefix).append(std::to_string(i)).append(suffix).append("\n");
  return text;
}

// What checking a text gave: the result and the findings in the order passed on.
struct CheckedText {
  // The tests unpack this with structured bindings, which go by position: swapping the two fields
  // would swap what the names there mean.
  DefinitionCheck check;
  std::vector<Finding> findings;
};

// Checks a definition file holding `bytes`.
CheckedText checkText(const std::string& bytes, const CheckOptions& options = {}) {
  TempDir dir;
  writeFile(dir / "units.txt", bytes);
  CheckedText checked;
  // The temporary from u8string() lives until the end of this full expression, so the path pointer
  // stays good for the whole call. Findings are copied out because the callback only gets a
  // reference.
  checked.check = checkDefinitionFile(
      (dir / "units.txt").u8string().c_str(),
      [&](const Finding& finding) { checked.findings.push_back(finding); }, options);
  return checked;
}

using R = CheckRule;

// Which line a wrong line's error points at, and where, is the classifier's
// to say (tested with classifyLine); here each kind of finding has its row.
TEST(DefinitionCheckTest, FindsEachMistakeAtItsLineAndColumn) {
  // Longer than the 255 bytes read of a line. Alone it does not begin with a digit, so it is a
  // comment and gives no finding; after "1 " it is a name, and both the name and the line are too
  // long.
  const std::string xs300(300, 'x');
  const FindingCase cases[] = {
      {"a clean file and comments", "0 Length\r\n1 metre\r\n; a comment\r\n" + xs300, {}},
      // Errors: exactly the converter's wrong lines and limit line.
      {"a comma", "0 C\n1 u\n1,5 X\n", {{3, 2, R::CommaDecimalMark, "comma"}}},
      {"no space", "0 C\n1 u\n5\n", {{3, 2, R::NoSpace, "no space"}}},
      {"a tab for the space", "0 C\n1 u\n5\tX\n", {{3, 2, R::TabSeparator, "tab"}}},
      {"a letter", "0 C\n1 u\n12abc\n", {{3, 3, R::NumberSyntax, "'a'"}}},
      {"no exponent digits", "0 C\n1 u\n1e+ X\n", {{3, 4, R::MissingDigits, "sign"}}},
      {"exponent out of range",
       "0 C\n1 u\n1e4999 X\n",
       {{3, 2, R::ExponentRange,
         "exponent 4999 out of range: it must lie strictly between -4999 and 4999"}}},
      {"a $ exponent with its sign bit set is negative",
       "0 C\n1 u\n1e$80000000 X\n",
       {{3, 2, R::ExponentRange,
         "exponent $80000000 is -2147483648, out of range: it must lie strictly between -4999 "
         "and 4999",
         true}}},
      {"exponent of 33 bits",
       "0 C\n1 u\n1e$100000000 X\n",
       {{3, 2, R::ExponentRange, "32 significant bits"}}},
      {"too large", "0 C\n1 u\n1e400 X\n", {{3, 1, R::NumberTooLarge, "too large"}}},
      {"the space lies past the bytes read",
       "0 C\n1 u\n1" + std::string(299, '0') + " X\n",
       {{3, 256, R::NoSpace, "302-byte line"}, {3, 256, R::LineTooLong, "302 bytes long"}}},
      {"a 21st category ends the reading",
       lines("0 C", "\n1 u", 20) + "0 C21\n5\n",
       {{41, 1, R::CategoryLimit, "21st category"}}},
      {"a 401st unit ends the reading",
       "0 C\n" + lines("1 u", "", 400) + "1 u401\n5\n",
       {{402, 1, R::UnitLimit, "401st unit"}}},
      // Warnings: what the converter takes silently.
      {"a long name",
       "0 C\n1 ABCDEFGHIJKLMNOPQR\n",
       {{2, 19, R::NameTooLong, "\"ABCDEFGHIJKLMNOP\""}}},
      {"a long name cut inside a UTF-8 character",
       "0 C\n1 ABCDEFGHIJKLMNO\xc3\xa9\n",
       {{2, 19, R::NameTooLong, R"("ABCDEFGHIJKLMNO<C3>", which cuts a UTF-8 character)"}}},
      {"a name cut after a whole character",
       "0 C\n1 ABCDEFGHIJKLMN\xc3\xa9 X\n",
       {{2, 19, R::NameTooLong,
         "name is 18 bytes long; only the first 16 are stored, \"ABCDEFGHIJKLMN\xc3\xa9\"", true}}},
      {"a trailing space", "0 C\n1 metre \n", {{2, 8, R::TrailingBlank, "ends in a space"}}},
      {"a quoted name escapes a backslash and a quote",
       "0 C\n1 a\\b\" \n",
       {{2, 7, R::TrailingBlank, R"(stored name "a\\b\" " ends in a space)", true}}},
      {"trailing blanks, at the first",
       "0 C\n1 metre\t \n",
       {{2, 8, R::TrailingBlank, "ends in a tab"}}},
      {"a leading space", "0 C\n1  metre\n", {{2, 3, R::LeadingBlank, "begins with a space"}}},
      {"an empty name", "0 C\n1 \n", {{2, 3, R::EmptyName, "empty name"}}},
      {"a long definition line",
       "0 C\n1 " + xs300 + "\n",
       {{2, 19, R::NameTooLong, "300 bytes long; only the first 16"},
        {2, 256, R::LineTooLong, "first 255 are read"}}},
      {"a value that rounds to 0", "1e-400 Tiny\n1 u\n", {{1, 1, R::RoundsToZero, "rounds to 0"}}},
      {"a value that rounds to 0, its digits in the fraction",
       "0.5e-400 Tiny\n1 u\n",
       {{1, 1, R::RoundsToZero, "rounds to 0"}}},
      {"a subnormal factor", "0 C\n1e-310 u\n", {{2, 1, R::SubnormalFactor, "subnormal"}}},
      {"the least normal factor is not subnormal", "0 C\n2.2250738585072014e-308 u\n", {}},
      {"a space before the number", "0 C\n1 u\n 5 A\n", {{3, 1, R::IgnoredDefinition, "a space"}}},
      {"a tab before the number", "0 C\n1 u\n\t6 B\n", {{3, 1, R::IgnoredDefinition, "a tab"}}},
      {"a plus sign", "0 C\n1 u\n+7 C\n", {{3, 1, R::IgnoredDefinition, "a sign"}}},
      {"a minus sign", "0 C\n1 u\n-8 D\n", {{3, 1, R::IgnoredDefinition, "a sign"}}},
      {"a point first", "0 C\n1 u\n.9 E\n", {{3, 1, R::IgnoredDefinition, "a point"}}},
      {"a unit before any category",
       "1 u\n0 C\n2 v\n",
       {{1, 1, R::UnitBeforeCategory, "before any category"}}},
      {"a category with no units, then one at the end",
       "0 A\n0 B\n1 u\n0 C\n",
       {{1, 3, R::EmptyCategory, "\"A\" has no units"},
        {4, 3, R::EmptyCategory, "\"C\" has no units"}}},
      {"a category name again", "0 C\n1 u\n0 C\n1 v\n", {{3, 3, R::DuplicateCategory, "line 1"}}},
      {"a unit name again in its category",
       "0 C\n1 u\n2 u\n",
       {{3, 3, R::DuplicateUnit, "line 2"}}},
      {"a unit name again in another category", "0 A\n1 u\n0 B\n1 u\n", {}},
      {"names that are the same once cut",
       "0 C\n1 ABCDEFGHIJKLMNOPx\n2 ABCDEFGHIJKLMNOPy\n",
       {{2, 19, R::NameTooLong, "17 bytes"},
        {3, 3, R::DuplicateUnit, "line 2"},
        {3, 19, R::NameTooLong, "17 bytes"}}},
      {"text after a ^Z that ends a line", "0 C\n1 u\x1a more\n", {{2, 4, R::TextAfterEnd, "^Z"}}},
      {"text after a ^Z on a line of its own",
       "0 C\n1 u\n\x1a more",
       {{3, 1, R::TextAfterEnd, "^Z"}}},
      {"only blanks and line ends after a ^Z", "0 C\n1 u\n\x1a\r\n \t\n", {}},
      {"a control byte in a name",
       "0 C\n1 a\x01z\n",
       {{2, 4, R::ControlByte, "control byte 0x01"}}},
      // The traps of real files.
      {"a byte order mark before a definition",
       "\xEF\xBB\xBF"
       "0 C\n1 u\n",
       {{1, 1, R::ByteOrderMark, "byte order mark"}, {2, 1, R::UnitBeforeCategory, "before"}}},
      {"a byte order mark before blanks and a definition",
       "\xEF\xBB\xBF"
       " 0 C\n",
       {{1, 1, R::ByteOrderMark, "byte order mark"}, {1, 8, R::EmptyTable, "empty one"}}},
      {"a byte order mark before a comment", "\xEF\xBB\xBF# C\n0 C\n1 u\n", {}},
      {"a byte order mark after line 1",
       "0 C\n1 u\n\xEF\xBB\xBF"
       "2 v\n",
       {}},
      {"UTF-16 (little-endian) with its byte order mark",
       std::string("\xFF\xFE"
                   "0\0 \0C\0\r\0\n\0",
                   12),
       {{1, 4, R::BinaryData, "UTF-16 or binary data"},
        {1, 9, R::LoneCarriageReturn, "CR alone"},
        {3, 2, R::EmptyTable, "empty one"}}},
      {"only the first NUL byte",
       std::string("0 C\n1 u\0\n2 \0v\n", 14),
       {{2, 4, R::BinaryData, "UTF-16"},
        {2, 4, R::ControlByte, "0x00"},
        {3, 3, R::ControlByte, "0x00"}}},
      {"an empty file", "", {{1, 1, R::EmptyTable, "no category and no unit"}}},
      {"comments only", "# a\r\n# b\r\n", {{2, 4, R::EmptyTable, "no category and no unit"}}},
      {"a wrong line only",
       "5\n",
       {{1, 2, R::NoSpace, "no space"}, {1, 2, R::EmptyTable, "empty"}}},
      {"a space grouping digits",
       "0 C\n1 000 Gram\n",
       {{2, 3, R::DigitName, "\"000 Gram\" begins with a digit: the number, 1, ends"}}},
      {"a category name with a digit first", "0 3D\n1 u\n", {{1, 3, R::DigitName, "\"3D\""}}},
      // A name that shows other than it is stored.
      {"a C1 control in a name",
       "0 C\n1 a\xc2\x9bz\n",
       {{2, 4, R::DisplayControl, "C1 control U+009B"}}},
      {"the last C1 control in a name",
       "0 C\n1 a\xc2\x9fz\n",
       {{2, 4, R::DisplayControl, "name holds the C1 control U+009F", true}}},
      {"a bidirectional isolate in a name",
       "0 C\n1 ab\xe2\x81\xa6z\n",
       {{2, 5, R::DisplayControl,
         "bidirectional control U+2066: it may display other than it is stored"}}},
      {"the Arabic letter mark in a name",
       "0 C\n1 \xd8\x9c\n",
       {{2, 3, R::DisplayControl, "bidirectional control U+061C"}}},
      {"a byte 9Bh that is not UTF-8 is no C1 control", "0 C\n1 a\x9bz\n", {}},
      {"a quoted name shows a tab escaped",
       "0 C\n1 a\tb\n2 a\tb\n",
       {{3, 3, R::DuplicateUnit, "unit \"a<U+0009>b\" has the same name"}}},
  };
  for (const FindingCase& c : cases) {
    SCOPED_TRACE(c.why);
    const auto [check, findings] = checkText(c.bytes);
    ASSERT_FALSE(check.systemError);
    // The sizes must match before both lists are indexed together below. This also catches
    // findings that the row does not expect.
    ASSERT_EQ(findings.size(), c.findings.size());
    for (std::size_t i = 0; i < c.findings.size(); ++i) {
      const Finding& got = findings[i];
      const Expected& want = c.findings[i];
      // The outer trace names the row, this one the finding within it.
      SCOPED_TRACE(got.message);
      EXPECT_EQ(got.line, want.line);
      EXPECT_EQ(got.column, want.column);
      EXPECT_EQ(got.rule, want.rule);
      // The rule's own description is the reference, so a finding may not carry a severity that
      // differs from its rule's.
      EXPECT_EQ(got.severity, describeRule(want.rule).severity);
      if (want.wholeMessage) {
        EXPECT_EQ(got.message, want.word);
      } else {
        EXPECT_NE(got.message.find(want.word), std::string::npos);
      }
    }
  }
}

// Findings wait behind a category that may yet have no units, but only so
// many: a long run of them after it is passed on without waiting, and the
// category's warning comes after them.
TEST(DefinitionCheckTest, HoldsOnlySoManyFindingsBehindACategoryWithoutUnits) {
  std::string definitions = "0 A\n";
  for (int i = 0; i < 1500; ++i) definitions += "5\n";  // wrong: no space
  definitions += "0 B\n1 x\n";
  const auto [check, findings] = checkText(definitions);
  ASSERT_EQ(check.errorCount, 1500);
  ASSERT_EQ(check.warningCount, 1);
  long long previousLine = 0;
  // Starts as "not found": if no warning turns up, it stays at the size and the last check fails.
  std::size_t warningAt = findings.size();
  for (std::size_t i = 0; i < findings.size(); ++i) {
    if (findings[i].severity == Severity::Warning) {
      EXPECT_EQ(findings[i].line, 1);
      EXPECT_NE(findings[i].message.find("no units"), std::string::npos);
      warningAt = i;
      continue;
    }
    EXPECT_GT(findings[i].line, previousLine);  // the errors stay in line order
    previousLine = findings[i].line;
  }
  // With a single warning, its index is the number of errors passed on ahead of it. Reaching
  // MaxHeldFindings shows that a full queue was let go before the category was settled.
  EXPECT_GE(warningAt, MaxHeldFindings);
  EXPECT_LT(warningAt, findings.size());
}

// Each fix belongs to the finding it mends; the line it makes is given as
// the fixed line's text, or "(none)" when the finding has no fix.
TEST(DefinitionCheckTest, GivesEachFixToItsFinding) {
  const std::string bom(ByteOrderMark);
  // A table with all its categories used but room for units. Putting "+0 X" in front and mending
  // it would add a 21st category and push C20 out, so no fix is offered. Mending "+1 x" adds only
  // a 21st unit, far below the limit of 400, so that fix stands.
  std::string twentyCategories;
  for (int i = 1; i <= 20; ++i) twentyCategories += "0 C" + std::to_string(i) + "\n1 u\n";
  // With this kind ignored, another finding's fix must leave the trailing blank alone: " .5 u "
  // becomes "0.5 u ", not "0.5 u".
  CheckOptions leaveTrailingBlanks;
  leaveTrailingBlanks.ignored.add(CheckRule::TrailingBlank);
  // For "1  u " the leading blank's finding normally owns a fix for both ends, and the trailing
  // blank's has none. Once the leading kind is ignored, the trailing blank gets its own fix, which
  // keeps the two spaces: "1  u".
  CheckOptions leaveLeadingBlanks;
  leaveLeadingBlanks.ignored.add(CheckRule::LeadingBlank);
  const struct {
    const char* why;
    std::string bytes;
    long long line;
    std::string fixed;        // the line the fix makes, without its line end
    // Empty where the row does not check the description.
    std::string description;  // how the fix describes itself
    CheckOptions options;
    // Picks the finding together with `line`, since one line can have several: "1  u " has one for
    // each end of the name.
    CheckRule rule;
  } cases[] = {
      {"a trailing blank",
       "0 C\n1 u \n",
       2,
       "1 u",
       "delete the blank at the end of the name: vozavav then stores unit \"u\"",
       {},
       R::TrailingBlank},
      {"a tab",
       "0 C\n1\tu\n",
       2,
       "1 u",
       "leave one space between the number and the name: vozavav then stores unit \"u\"",
       {},
       R::TabSeparator},
      {"blanks and a plus",
       "0 C\n  +1 u \n",
       2,
       "1 u",
       "delete the blanks before the number, delete the '+' and delete the blank at the end of "
       "the name: vozavav then stores unit \"u\"",
       {},
       R::IgnoredDefinition},
      {"a byte order mark",
       bom + "0 C\n1 u\n",
       1,
       "0 C",
       "delete the byte order mark: vozavav then stores category \"C\"",
       {},
       R::ByteOrderMark},
      {"a lone CR",
       "0 C\r1 u\n",
       1,
       "0 C\r\n",
       "write an LF after the CR: the line then ends at CR LF, which every editor counts",
       {},
       R::LoneCarriageReturn},
      {"both ends of a name, in one fix",
       "0 C\n1  u \n",
       2,
       "1 u",
       "leave one space between the number and the name and delete the blank at the end of the "
       "name: vozavav then stores unit \"u\"",
       {},
       R::LeadingBlank},
      {"so the trailing blank has none of its own",
       "0 C\n1  u \n",
       2,
       "(none)",
       "",
       {},
       R::TrailingBlank},
      {"unless the leading blank is ignored", "0 C\n1  u \n", 2, "1  u", "", leaveLeadingBlanks,
       R::TrailingBlank},
      {"trailing blanks left to the ignored kind", "0 C\n .5 u \n", 2, "0.5 u ", "",
       leaveTrailingBlanks, R::IgnoredDefinition},
      // No fix where the author's meaning is open, or the fix would change
      // what other lines store.
      {"a minus", "0 C\n-1 u\n", 2, "(none)", "", {}, R::IgnoredDefinition},
      {"a category that no room is left for",
       "+0 X\n" + twentyCategories,
       1,
       "(none)",
       "",
       {},
       R::IgnoredDefinition},
      {"a unit, with room", "+1 x\n" + twentyCategories, 1, "1 x", "", {}, R::IgnoredDefinition},
      {"past a NUL byte",
       std::string("0 C\n1 \0\n2 u \n", 13),
       3,
       "(none)",
       "",
       {},
       R::TrailingBlank},
      {"a line longer than what is read",
       "0 C\n+1 " + std::string(300, 'u') + "\n",
       2,
       "(none)",
       "",
       {},
       R::IgnoredDefinition},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Kept in a local because the iterator found below points into it.
    const std::vector<Finding> findings = checkText(c.bytes, c.options).findings;
    const auto finding = std::find_if(findings.begin(), findings.end(), [&](const Finding& f) {
      return f.line == c.line && f.rule == c.rule;
    });
    // A row with "(none)" still needs its finding to exist; only the fix must be absent.
    ASSERT_NE(finding, findings.end());
    if (c.fixed == "(none)") {
      EXPECT_FALSE(finding->fix);
      continue;
    }
    ASSERT_TRUE(finding->fix);
    // The finding's text has no line end, but the fix for a lone CR inserts an LF after that CR.
    // The CR is put back first, so "0 C" becomes "0 C\r" and then "0 C\r\n".
    EXPECT_EQ(applyLineEdits(finding->text + (c.rule == R::LoneCarriageReturn ? "\r" : ""),
                             finding->fix->edits),
              c.fixed);
    if (!c.description.empty()) {
      EXPECT_EQ(finding->fix->description, c.description);
    }
  }
}

TEST(DefinitionCheckTest, CountsWhatTheConverterWouldStore) {
  // The comma in "1,5 X" is the one error, and that line stores nothing. "1 early" comes before
  // any category, which is the one warning, yet it is stored all the same: with u, v and w that
  // makes 4 units, next to categories A and B.
  const DefinitionCheck check = checkText("1 early\n0 A\n1 u\n1,5 X\n0 B\n2 v\n3 w\n").check;
  EXPECT_EQ(check.errorCount, 1);
  EXPECT_EQ(check.warningCount, 1);
  EXPECT_EQ(check.categoryCount, 2);
  EXPECT_EQ(check.unitCount, 4);
}

}  // namespace
}  // namespace vozavav
