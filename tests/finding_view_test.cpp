#include "finding_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vozavav {
namespace {

Finding findingAt(std::string text, std::size_t column, long long line = 7, bool cut = false,
                  CheckRule rule = CheckRule::NumberSyntax) {
  return Finding(line, column, rule, "message", std::move(text), cut);
}

// The two lines under the message.
std::string excerpt(const Finding& finding) {
  const std::string view = findingView("f", finding, false);
  return view.substr(view.find('\n') + 1);
}

struct ExcerptCase {
  const char* why;
  std::string text;
  std::size_t column;
  std::string shown;  // the line after "    7 | "
  std::string caret;  // the caret line after "      | "
};

TEST(FindingViewTest, ShowsTheLineWithTheCaretUnderTheColumn) {
  const std::string longLine = std::string(100, 'a') + "X" + std::string(100, 'b');
  const ExcerptCase cases[] = {
      {"plain", "1,5 inch", 2, "1,5 inch", " ^"},
      {"one past the end", "5", 2, "5", " ^"},
      {"an empty line", "", 1, "", "^"},
      {"a tab is spaces to the next stop", "a\tb", 3, "a       b", "        ^"},
      {"a control byte is escaped, the caret after it", "a\x1b[2Jb", 6, "a<U+001B>[2Jb",
       "            ^"},
      {"the caret under an escaped byte", "a\x01z", 2, "a<U+0001>z", " ^"},
      // A terminal shows nothing for DEL: unescaped, it would pull the caret off its byte.
      {"DEL is escaped",
       "a\x7f"
       "b",
       3, "a<U+007F>b", "         ^"},
      {"an invalid byte",
       "a\xff"
       "b",
       3, "a<FF>b", "     ^"},
      {"a C1 control in UTF-8",
       "\xc2\x9b"
       "2J",
       3, "<U+009B>2J", "        ^"},
      // The override is what is under test.
      {"a bidirectional override",
       "\xe2\x80\xae"  // NOLINT(misc-misleading-bidirectional)
       "x",
       4, "<U+202E>x", "        ^"},
      {"UTF-8 takes a column per character", "\xc3\xa9t\xc3\xa9 x", 7, "\xc3\xa9t\xc3\xa9 x",
       "    ^"},
      {"a wide character takes two", "\xe5\xad\x97x", 4, "\xe5\xad\x97x", "  ^"},
      {"a long line cut at both ends", longLine, 101,
       "..." + std::string(33, 'a') + "X" + std::string(32, 'b') + "...",
       std::string(36, ' ') + "^"},
      {"a long line cut at its end", longLine, 1, std::string(66, 'a') + "...", "^"},
      {"a long line cut at its start", longLine, 202, "..." + std::string(65, 'b'),
       std::string(68, ' ') + "^"},
      // The caret one past the end takes a column of its own.
      {"71 columns and the caret past them fit", std::string(71, 'w'), 72, std::string(71, 'w'),
       std::string(71, ' ') + "^"},
      {"72 columns and the caret past them do not", std::string(72, 'w'), 73,
       "..." + std::string(65, 'w'), std::string(68, ' ') + "^"},
  };
  for (const ExcerptCase& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(excerpt(findingAt(c.text, c.column)),
              "    7 | " + c.shown + "\n      | " + c.caret + "\n");
  }
}

// Of a line longer than the 255 bytes read, what was read is shown, and a
// "..." for the rest; a column in the rest points at it.
TEST(FindingViewTest, ShowsWhatWasReadOfALongLine) {
  const std::string read = "5 " + std::string(253, 'n');
  const std::string tail = std::string(62, 'n') + "...";
  const struct {
    std::size_t column;
    std::string shown;
    std::size_t caret;
  } cases[] = {
      {256, "..." + tail, 65},  // the first byte not read
      {301, "..." + tail, 65},
      {255, "..." + tail, 64},  // the last byte read
      {1, "5 " + std::string(64, 'n') + "...", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    EXPECT_EQ(excerpt(findingAt(read, c.column, 7, true)),
              "    7 | " + c.shown + "\n      | " + std::string(c.caret, ' ') + "^\n");
  }
  // A line of exactly 255 bytes has nothing more: its end is the line end.
  EXPECT_EQ(excerpt(findingAt(read, 256)),
            "    7 | ..." + std::string(65, 'n') + "\n      | " + std::string(68, ' ') + "^\n");
}

// Under the caret, the fix as GCC shows a fix-it hint: what is written at
// the column of what it replaces, and a '-' under each column deleted.
TEST(FindingViewTest, ShowsTheFixUnderTheCaret) {
  const struct {
    const char* why;
    std::string text;
    std::size_t column;
    std::vector<LineEdit> edits;
    std::string shown;  // the line after "      | "
  } cases[] = {
      {"a deletion", "5 a  ", 4, {{3, 2, "", EditPurpose::DeleteBlanksAfterName}}, "   --"},
      {"a tab made one space",
       "5\ta",
       2,
       {{1, 1, " ", EditPurpose::OneSpaceBeforeName}},
       "  ------"},
      {"an insertion", ".5 a", 1, {{0, 0, "0", EditPurpose::WriteZeroBeforePoint}}, "0"},
      {"two edits",
       " +5 a",
       1,
       {{0, 1, "", EditPurpose::DeleteBlanksBeforeNumber}, {1, 1, "", EditPurpose::DeletePlusSign}},
       "--"},
      {"an escaped byte order mark",
       std::string(ByteOrderMark) + "0 L",
       1,
       {{0, 3, "", EditPurpose::DeleteByteOrderMark}},
       "--------"},
      {"an LF after the CR that ends the line",
       "5 a",
       4,
       {{3, 1, "\r\n", EditPurpose::WriteLineFeed}},
       "   <U+000A>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Finding finding = findingAt(c.text, c.column);
    finding.fix = Fix{c.edits, std::nullopt, "fix"};
    const std::string view = findingView("f", finding, false);
    EXPECT_EQ(view.substr(view.rfind('\n', view.size() - 2) + 1), "      | " + c.shown + "\n");
  }
  Finding finding = findingAt("5\ta ", 2);
  finding.fix = Fix{{{1, 1, " ", EditPurpose::OneSpaceBeforeName},
                     {3, 1, "", EditPurpose::DeleteBlanksAfterName}},
                    std::nullopt,
                    "fix"};
  const std::string view = findingView("f", finding, true);
  EXPECT_EQ(view.substr(view.rfind('\n', view.size() - 2) + 1),
            "      |  \x1b[32m\x1b[K \x1b[m\x1b[K\x1b[31m\x1b[K------\x1b[m\x1b[K "
            "\x1b[31m\x1b[K-\x1b[m\x1b[K\n");
}

TEST(FindingViewTest, ColoursAsGccDoes) {
  const Finding warning = findingAt("5 a", 3, 123456, false, CheckRule::EmptyName);
  EXPECT_EQ(
      findingView("u\x1b.txt", warning, true),
      "\x1b[01m\x1b[Ku<U+001B>.txt:123456:3:\x1b[m\x1b[K \x1b[01;35m\x1b[Kwarning:\x1b[m\x1b[K"
      " message [\x1b[01;35m\x1b[Kempty-name\x1b[m\x1b[K]\n"
      "123456 | 5 a\n"
      "       |   \x1b[01;32m\x1b[K^\x1b[m\x1b[K\n");
  EXPECT_EQ(findingView("f", findingAt("5", 2), true)
                .rfind("\x1b[01m\x1b[Kf:7:2:\x1b[m\x1b[K \x1b[01;31m\x1b[Kerror:\x1b[m\x1b[K", 0),
            0U);
  EXPECT_EQ(summaryView("0 errors", true), "\x1b[01m\x1b[K0 errors\x1b[m\x1b[K\n");
  EXPECT_EQ(summaryView("0 errors", false), "0 errors\n");
}

}  // namespace
}  // namespace vozavav
