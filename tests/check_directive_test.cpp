/*
 * Tests the comments by which a definition file silences its own warnings: how one line is parsed,
 * which findings are then held back, and what text to insert to add such a comment. Parsing is
 * tested on bare strings. The silencing tests write bytes to a scratch file, run the checker over
 * it and compare rule, line and column of what reaches the sink, in the order it arrives. The
 * insertion test joins the two: it applies the proposed edit to the bytes and checks the result
 * again. No state passes from one case to the next, since findingsOf makes a new directory on
 * every call.
 */
#include "check_directive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "definition_check.h"
#include "test_files.h"

namespace vozavav {
namespace {

using testing::TempDir;
using testing::writeFile;
using R = CheckRule;

TEST(CheckDirectiveTest, ReadsTheSpellingOfADirective) {
  const struct {
    const char* why;
    std::string text;
    // Matters for a byte order mark: the same bytes are a directive when this is true and a plain
    // comment when it is false.
    bool firstLine;
    bool directive;
    DirectiveScope scope;
    // In the order written, unknown names included, so the position of a bad name among good ones
    // is checked too.
    std::vector<std::string> names;  // "" for each name that is no kind
    std::string fault;               // a word of it
  } cases[] = {
      {"one kind",
       "; vozavav-check: ignore empty-name",
       false,
       true,
       DirectiveScope::NextLine,
       {"empty-name"},
       ""},
      {"the whole file",
       "; vozavav-check: ignore-file lone-cr",
       false,
       true,
       DirectiveScope::File,
       {"lone-cr"},
       ""},
      {"commas, blanks and both between names; blanks at the end",
       ";vozavav-check:ignore a,empty-name \t lone-cr ,, digit-name \t",
       false,
       true,
       DirectiveScope::NextLine,
       {"", "empty-name", "lone-cr", "digit-name"},
       ""},
      {"blanks before the ';'",
       " \t; \tvozavav-check:  ignore lone-cr",
       false,
       true,
       DirectiveScope::NextLine,
       {"lone-cr"},
       ""},
      {"a byte order mark on line 1",
       "\xEF\xBB\xBF; vozavav-check: ignore lone-cr",
       true,
       true,
       DirectiveScope::NextLine,
       {"lone-cr"},
       ""},
      {"an unknown word",
       "; vozavav-check: ignored lone-cr",
       false,
       true,
       DirectiveScope::NextLine,
       {},
       "'ignored' is no directive"},
      {"no word", "; vozavav-check:", false, true, DirectiveScope::NextLine, {}, "says nothing"},
      {"no name",
       "; vozavav-check: ignore-file , ",
       false,
       true,
       DirectiveScope::File,
       {},
       "names no kind"},
      // Not directives: plain comments, or part of a name.
      {"a byte order mark after line 1",
       "\xEF\xBB\xBF; vozavav-check: ignore lone-cr",
       false,
       false,
       DirectiveScope::NextLine,
       {},
       ""},
      {"another case",
       "; Vozavav-Check: ignore lone-cr",
       false,
       false,
       DirectiveScope::NextLine,
       {},
       ""},
      {"another comment mark",
       "# vozavav-check: ignore lone-cr",
       false,
       false,
       DirectiveScope::NextLine,
       {},
       ""},
      {"after a definition",
       "1 u ; vozavav-check: ignore lone-cr",
       false,
       false,
       DirectiveScope::NextLine,
       {},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::optional<Directive> directive = readDirective(c.text, c.firstLine);
    // The two functions must agree on what a directive is, also for a faulty one: a bad word after
    // the colon still makes a directive, with its fault set.
    EXPECT_EQ(beginsDirective(c.text, c.firstLine), c.directive);
    // An assertion, not an expectation, so that a missing result ends the test before the code
    // below dereferences it.
    ASSERT_EQ(directive.has_value(), c.directive);
    if (!directive) continue;
    EXPECT_EQ(directive->fault.empty(), c.fault.empty()) << directive->fault;
    // For a case without a fault this searches for the empty string, which is found at 0, so it
    // passes; the line above is what demands that the fault be empty.
    EXPECT_NE(directive->fault.find(c.fault), std::string::npos);
    // A faulty directive is compared by its fault alone. The scope and names given in those cases
    // are not checked.
    if (!c.fault.empty()) continue;
    EXPECT_EQ(directive->scope, c.scope);
    std::vector<std::string> names;
    for (const DirectiveName& name : directive->names) {
      names.push_back(name.rule == nullptr ? "" : std::string(name.rule->name));
      // Columns count bytes from 1 in the whole line, blanks and byte order mark included. After
      // "; vozavav-check: ignore " (24 bytes) the first name is at column 25; with the 3 bytes of
      // the mark before it, at 28.
      EXPECT_EQ(c.text.substr(name.column - 1, name.name.size()), name.name);
    }
    EXPECT_EQ(names, c.names);
  }
}

// A finding reduced to its place and kind. Message and severity are left out; findingsOf checks
// the severities through the counts.
struct Expected {
  long long line;
  std::size_t column;
  CheckRule rule;
};

// The findings of a file holding `bytes`, as each is passed on, after
// checking that the counts are theirs.
std::vector<Expected> findingsOf(const std::string& bytes, bool readOnce,
                                 const CheckOptions& options = {}) {
  TempDir dir;
  writeFile(dir / "units.txt", bytes);
  const std::string path = (dir / "units.txt").u8string();
  std::vector<Expected> found;
  int errors = 0;
  // Runs during the check and fills the locals above by reference, so `found` keeps the order of
  // delivery, which the callers compare.
  const FindingSink sink = [&](const Finding& finding) {
    found.push_back({finding.line, finding.column, finding.rule});
    errors += finding.severity == Severity::Error ? 1 : 0;
  };
  // Read once, the file is checked as the standard input is.
  const DefinitionCheck check = readOnce
                                    ? checkDefinitions(openForReading(path.c_str()), sink, options)
                                    : checkDefinitionFile(path.c_str(), sink, options);
  EXPECT_FALSE(check.systemError);
  EXPECT_EQ(check.errorCount, errors);
  // What the sink did not get as an error must be a warning. A silenced warning that was still
  // counted would make this fail, even though it never reached the sink.
  EXPECT_EQ(check.warningCount, static_cast<int>(found.size()) - errors);
  return found;
}

// Lets EXPECT_EQ compare whole vectors, so a missing, extra or misplaced finding fails a case.
bool operator==(const Expected& a, const Expected& b) {
  return a.line == b.line && a.column == b.column && a.rule == b.rule;
}

// NOLINTNEXTLINE(readability-identifier-naming): the name GoogleTest looks for
void PrintTo(const Expected& e, std::ostream* out) {
  *out << e.line << ":" << e.column << " " << describeRule(e.rule).name;
}

// Each case is checked both ways: a file read through before it is
// checked, and a file read once, as the standard input, whose ignore-file
// directives are learnt only as they come.
TEST(CheckDirectiveTest, SilencesTheWarningsNamedWhereTheDirectiveApplies) {
  // The prefix lengths give the columns expected below: 24 bytes put the first name at column 25,
  // and the 29 of the ignore-file form put it at 30. In "empty-nam,empty-name, empty-name" the
  // names start at 25, 35 and 47; the first is unknown, the second silences the warning, and the
  // third is left unused.
  const std::string ignore = "; vozavav-check: ignore ";
  const std::string ignoreFile = "; vozavav-check: ignore-file ";
  const struct {
    const char* why;
    std::string bytes;
    std::vector<Expected> findings;
  } cases[] = {
      {"the next line only",
       "0 C\n" + ignore + "empty-name\n1 \n0 D\n2 \n",
       {{5, 3, R::EmptyName}}},
      {"several kinds, CR LF", "0 C\r\n" + ignore + "trailing-blank,digit-name\r\n1 2u \r\n", {}},
      {"directive lines one above another apply to the line after them",
       "0 C\n" + ignore + "digit-name\n" + ignore + "trailing-blank\n1 2u \n",
       {}},
      {"before a comment line, nothing to silence",
       "0 C\n1 u\n" + ignore + "empty-name\n# comment\n2 \n",
       {{3, 25, R::UnusedIgnore}, {5, 3, R::EmptyName}}},
      {"before an ignored line, its warning",
       "0 C\n1 u\n" + ignore + "ignored-definition\n+2 v\n",
       {}},
      {"at the end of the file", "0 C\n1 u\n" + ignore + "lone-cr", {{3, 25, R::UnusedIgnore}}},
      {"the whole file, after the findings",
       "0 C\n1 \n0 D\n2 \n" + ignoreFile + "empty-name\n",
       {}},
      {"the whole file, unused",
       "0 C\n1 u\n" + ignoreFile + "empty-name\n",
       {{3, 30, R::UnusedIgnore}}},
      {"a category's delayed warning", ignore + "empty-category\n0 A\n0 B\n1 u\n", {}},
      {"an error is never silenced, and its name is unused",
       "0 C\n1 u\n" + ignore + "no-space\n5\n",
       {{3, 25, R::UnusedIgnore}, {4, 2, R::NoSpace}}},
      {"an unknown kind, a kind named twice",
       "0 C\n" + ignore + "empty-nam,empty-name, empty-name\n1 \n",
       {{2, 25, R::UnknownKind}, {2, 47, R::UnusedIgnore}}},
      {"a word that is no directive, no name",
       "0 C\n1 u\n; vozavav-check: ignorefile lone-cr\n" + ignore + "\n",
       {{3, 18, R::BadDirective}, {4, 24, R::BadDirective}}},
      {"a directive longer than what is read",
       "0 C\n1 u\n" + ignore + "lone-cr," + std::string(300, 'x') + "\n",
       {{3, 256, R::BadDirective}}},
      {"the next line's before the whole file's",
       "0 C\n" + ignoreFile + "empty-name\n" + ignore + "empty-name\n1 \n",
       {{2, 30, R::UnusedIgnore}}},
      {"an ignore-file directive silences the directives' warnings",
       "0 C\n" + ignore + "lone-cr,nothing\n1 u\n" + ignoreFile + "unused-ignore, unknown-kind\n",
       {}},
      {"a lone CR on the line, not on the directive's",
       "0 C\r" + ignore + "lone-cr\r1 u\r2 v\n",
       {{1, 4, R::LoneCarriageReturn}, {2, 32, R::LoneCarriageReturn}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(findingsOf(c.bytes, false), c.findings);
    EXPECT_EQ(findingsOf(c.bytes, true), c.findings);
  }
}

// A kind that --ignore leaves out is not looked for, so a directive naming
// it is never unused.
TEST(CheckDirectiveTest, AKindIgnoredOnTheCommandLineIsNeverUnused) {
  CheckOptions options;
  // Without this the same bytes give an unused-ignore warning at 3:30, as "the whole file, unused"
  // shows above.
  options.ignored.add(R::EmptyName);
  EXPECT_EQ(findingsOf("0 C\n1 u\n; vozavav-check: ignore-file empty-name\n", false, options),
            std::vector<Expected>{});
}

// Findings stay in line order however many wait for an ignore-file
// directive at the end, or for the line a directive applies to.
TEST(CheckDirectiveTest, KeepsTheFindingsInLineOrder) {
  std::string many = "0 C\n1 u\n";
  // Each "5" has no space after it and so gives one no-space error, which no directive can
  // silence.
  for (int i = 0; i < 1500; ++i) many += "5\n";
  const std::vector<std::string> files = {
      "0 A\n" + many + "; vozavav-check: ignore-file empty-category\n",
      "; vozavav-check: ignore empty-category\n0 A\n" + many,
  };
  for (const std::string& bytes : files) {
    const std::vector<Expected> found = findingsOf(bytes, false);
    // Exactly the errors: the empty category A would add a 1501st finding if its directive, last
    // in one file and first in the other, did not work.
    ASSERT_EQ(found.size(), 1500U);
    EXPECT_TRUE(
        std::is_sorted(found.begin(), found.end(),
                       [](const Expected& a, const Expected& b) { return a.line < b.line; }));
  }
}

TEST(CheckDirectiveTest, TellsWhatToInsertToIgnoreAWarningOnALine) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string ignore = "; vozavav-check: ignore ";
  const struct {
    const char* why;
    std::string bytes;
    long long line;
    CheckRule rule;
    bool inserted;
    std::size_t offset;
    long long atLine;
    std::size_t column;
    std::string text;
  } cases[] = {
      {"a new line, ended as the line", "0 C\r\n1 \r\n", 2, R::EmptyName, true, 5, 2, 1,
       ignore + "empty-name\r\n"},
      {"a last line that no line end ends: as the line before", "0 C\n1 \r\n2 u ", 3,
       R::TrailingBlank, true, 8, 3, 1, ignore + "trailing-blank\r\n"},
      {"a file of one line without a line end: CR LF", "1 ", 1, R::EmptyName, true, 0, 1, 1,
       ignore + "empty-name\r\n"},
      {"added to the directive above", "0 C\n" + ignore + "digit-name \n1 2 \n", 3,
       R::TrailingBlank, true, 38, 2, 35, ", trailing-blank"},
      {"added to the nearest of several",
       "0 C\n" + ignore + "digit-name\n" + ignore + "lone-cr\n1 2 \r5 x\n", 4, R::TrailingBlank,
       true, 70, 3, 32, ", trailing-blank"},
      {"not to an ignore-file directive", "0 C\r; vozavav-check: ignore-file lone-cr\n1 \n", 3,
       R::EmptyName, true, 41, 3, 1, ignore + "empty-name\n"},
      {"not to a line that would grow past what is read",
       "0 C\n" + ignore + "digit-name" + std::string(220, ' ') + "\n1 2 \n", 3, R::TrailingBlank,
       true, 259, 3, 1, ignore + "trailing-blank\n"},
      {"before the ^Z that stands on a line of its own", "0 C\n1 u\n\x1a text", 3, R::TextAfterEnd,
       true, 8, 3, 1, ignore + "text-after-end\n"},
      // Nothing to insert.
      {"named already", "0 C\n" + ignore + "empty-name,lone-cr\n1 \n", 3, R::EmptyName, false, 0, 0,
       0, ""},
      {"an error", "0 C\n5\n", 2, R::NoSpace, false, 0, 0, 0, ""},
      {"no such line", "0 C\n1 u\n", 3, R::EmptyName, false, 0, 0, 0, ""},
      {"line 1 behind a byte order mark", bom + "0 C\n", 1, R::ByteOrderMark, false, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::optional<TextInsertion> insertion = ignoreOnLine(c.bytes, c.line, c.rule);
    ASSERT_EQ(insertion.has_value(), c.inserted);
    // Where nothing is to be inserted, the zeros and the empty text of the case are only
    // placeholders.
    if (!insertion) continue;
    EXPECT_EQ(insertion->offset, c.offset);
    EXPECT_EQ(insertion->line, c.atLine);
    EXPECT_EQ(insertion->column, c.column);
    EXPECT_EQ(insertion->text, c.text);
    // With the text in, the warning is silenced and the directive used.
    std::string edited = c.bytes;
    edited.insert(insertion->offset, insertion->text);
    // The whole edited file is searched, so a case may hold the warning in question only on its
    // target line, and every name already in its directives must have something to silence. Other
    // kinds of findings may remain.
    for (const Expected& finding : findingsOf(edited, false)) {
      EXPECT_NE(finding.rule, c.rule);
      EXPECT_NE(finding.rule, R::UnusedIgnore);
    }
  }
}

}  // namespace
}  // namespace vozavav
