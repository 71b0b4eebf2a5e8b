// Directives to the checker in a definition file's comments, which silence
// its warnings where the author means what the checker warns of:
//   ; vozavav-check: ignore KIND[,KIND]...       on the next line
//   ; vozavav-check: ignore-file KIND[,KIND]...  in the whole file
// A directive is a comment to the converter, so it changes no table.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check_rules.h"
#include "definition_check.h"
#include "line_fix.h"

namespace vozavav {

// What begins a directive, after a ';' and any blanks.
constexpr std::string_view DirectiveMark = "vozavav-check:";

enum class DirectiveScope { NextLine, File };

// A line number past every line.
constexpr long long NoLine = LLONG_MAX;

// One kind of finding that a directive names.
struct DirectiveName {
  std::size_t column = 0;                 // of its first byte, from 1
  std::string name;                       // as written
  const RuleDescription* rule = nullptr;  // nullptr when no kind has that name
};

// What a directive line says.
struct Directive {
  DirectiveScope scope = DirectiveScope::NextLine;
  std::vector<DirectiveName> names;  // in the order written
  std::size_t listEnd = 0;           // offset in the line just past the last name
  // Why the directive cannot be followed, and at which column; empty when
  // it can.
  std::string fault;
  std::size_t faultColumn = 0;
};

// `text`, a line as the reader returns it (without its line end), read as a
// directive. Nothing when it is none: a directive is a line that begins,
// after any spaces and tabs (and, on the file's first line, `firstLine`, a
// UTF-8 byte order mark), with ';', any blanks and DirectiveMark, in lower
// case as written. Then come blanks, "ignore" or "ignore-file", and the names
// of kinds of finding, each separated from the next by a comma, blanks, or
// both; blanks at the end are passed over. Any other word in place of
// "ignore" or "ignore-file", or no name at all, is a fault.
std::optional<Directive> readDirective(std::string_view text, bool firstLine);

// Whether line `text`, which begins with a blank, ';' or a byte order
// mark, begins as a directive does, as readDirective() says.
bool beginsDirectiveAfterAll(std::string_view text, bool firstLine);

// Whether line `text` begins as a directive does, as readDirective() says;
// quick, and allocates nothing.
inline bool beginsDirective(std::string_view text, bool firstLine) {
  // Most lines begin with neither a blank, nor ';', nor a byte order mark.
  if (!text.empty() && text[0] != ';' && text[0] != ' ' && text[0] != '\t' &&
      (!firstLine || text[0] != ByteOrderMark[0])) {
    return false;
  }
  return beginsDirectiveAfterAll(text, firstLine);
}

// Adds to `rules` the warnings that line `text` (`lengthInFile` bytes long
// in the file; the first line when `firstLine`) silences in the whole file,
// if it is an ignore-file directive that can be followed.
void addFileScope(std::string_view text, bool firstLine, std::size_t lengthInFile, RuleSet& rules);

// The directives of one file as the checker reads it, line by line, and what
// they silence. An "ignore" directive applies to the first line after it
// that is not a directive itself, so several directive lines above a line
// all apply to it; an "ignore-file" directive applies to every line, before
// and after it. A finding that an ignore directive and an ignore-file
// directive both silence is counted as the ignore directive's. Errors are
// never silenced.
class Suppressions {
 public:
  // `ignored`: the kinds that --ignore leaves out, whose findings are never
  // looked for, so that a directive naming them is never unused.
  // `fileScope`: the warnings that the file's ignore-file directives
  // silence (addFileScope()), read through before the check; nothing when
  // the file can be read only once, and they are learnt as they come.
  Suppressions(const RuleSet& ignored, std::optional<RuleSet> fileScope);

  // Whether findings must wait for the end of the file: an ignore-file
  // directive, possibly still to come, may silence any of them, and its
  // unused-ignore warning is known only at the end.
  bool holdsToEnd() const { return holdsToEnd_; }

  // Whether a directive line has been read.
  bool sawDirective() const { return sawDirective_; }

  // Takes in line `number`, whose text is `text`, `lengthInFile` bytes long
  // in the file. Returns whether it is a directive, whose findings known at
  // once (unknown-kind, bad-directive, an unused-ignore for an error or a
  // kind named twice) it appends to `found`; a line that is not a directive
  // becomes the line that the ignore directives just above it apply to.
  bool readLine(long long number, std::string_view text, std::size_t lengthInFile,
                std::vector<Finding>& found) {
    // Most lines are plainly none: the quick way past them.
    if (pending_.empty() && !beginsDirective(text, number == 1)) return false;
    return takeLine(number, text, lengthInFile, found);
  }

  // Makes line `number`, which is no directive, the line that the ignore
  // directives just above apply to: as readLine() does, and for the line of
  // a ^Z that stands at the start of a line, which is never read.
  void applyAbove(long long number);

  // Whether `finding` is silenced, counting it as a use of the directive
  // that silences it.
  bool silences(const Finding& finding) {
    return (!pending_.empty() || anyFileRule_) && silencesByAny(finding);
  }

  // Whether `finding` is silenced by an ignore-file directive, as silences().
  bool silencedByFile(const Finding& finding);

  // Whether warnings of `rule` on line `line`, which has been taken in, are
  // silenced; not counted as a use.
  bool covers(long long line, CheckRule rule) const {
    return (!pending_.empty() || anyFileRule_) && coversByAny(line, rule);
  }

  // The line of the first ignore directive not yet settled, whose
  // unused-ignore warnings may still come; NoLine when all are.
  long long firstUnsettledLine() const;

  // Settles the ignore directives that apply to a line up to `through`
  // whose findings are all known, but for line `open` (0: none), whose
  // findings may still grow; appends the unused-ignore warnings of their
  // names that silenced nothing to `found`.
  void settle(long long through, long long open, std::vector<Finding>& found) {
    if (!pending_.empty()) settlePending(through, open, found);
  }

  // At the end of the file: settles every directive, as settle() does.
  void settleAll(std::vector<Finding>& found);

 private:
  // One name of a directive that can silence something.
  struct Entry {
    std::size_t column = 0;
    CheckRule rule = CheckRule::EmptyTable;
    bool used = false;
  };
  // A directive line that names something to silence.
  struct DirectiveLine {
    long long line = 0;
    std::string text;  // as read, for its findings
    bool textCut = false;
    long long target = 0;  // the line an ignore directive applies to; 0 until known
    std::vector<Entry> entries;
  };

  // readLine(), the long way.
  bool takeLine(long long number, std::string_view text, std::size_t lengthInFile,
                std::vector<Finding>& found);

  // covers(), the long way.
  bool coversByAny(long long line, CheckRule rule) const;

  // silences(), the long way.
  bool silencesByAny(const Finding& finding);

  // settle(), the long way.
  void settlePending(long long through, long long open, std::vector<Finding>& found);

  // The findings of directive `directive`, read from line `line`, that are
  // known at once; the names that can silence something go to `lineOf`.
  void takeNames(const Directive& directive, DirectiveLine& lineOf, std::vector<Finding>& found);

  // An unused-ignore warning for the entry of `directive` at `column`.
  static Finding unused(const DirectiveLine& directive, std::size_t column, std::string message);

  RuleSet ignored_;
  RuleSet fileRules_;  // silenced in the whole file
  bool anyFileRule_ = false;
  bool holdsToEnd_ = false;
  bool sawDirective_ = false;
  std::vector<DirectiveLine> pending_;  // ignore directives not settled, in line order
  std::vector<DirectiveLine> fileDirectives_;
  std::array<bool, CheckRuleCount> fileUsed_{};
  std::array<long long, CheckRuleCount> fileNamedIn_{};  // the line that first names each
};

// Text to insert into a file: `text` goes before the byte at `offset`,
// which is column `column` (a byte, from 1) of line `line`.
struct TextInsertion {
  std::size_t offset = 0;
  long long line = 0;
  std::size_t column = 0;
  std::string text;
};

// What makes the ignore directive above line `line` of a definition file
// whose bytes are `bytes` silence the warnings of `rule` on that line: the
// kind's name added after the names of the nearest ignore directive in the
// run of directive lines just above the line, when that directive can be
// followed and its line keeps within MaxLineLength bytes; otherwise a new
// line "; vozavav-check: ignore NAME" just above the line, with the line end
// that ends it (for a line that none ends, the one that ends the line
// before; CR LF when there is none). Lines are counted as the converter
// counts them. Nothing when `rule` is an error, when the file has no line
// `line`, when a directive above it names `rule` already, or for line 1 of
// a file that begins with a byte order mark, which a line above would move.
std::optional<TextInsertion> ignoreOnLine(std::string_view bytes, long long line, CheckRule rule);

}  // namespace vozavav
