/*
 * Reads the directives by which comment lines in a definition file silence warnings, applies them
 * to findings, and reports those that silence nothing. readDirective() parses one line;
 * Suppressions takes the lines in order, queues the "ignore" directives and gives each run of them
 * the next line that is no directive as its target. Findings are then matched by target line, or
 * against the rules ignored for the whole file, and each match is marked as used. Settling reports
 * the unmarked entries, so findings must be matched before their line is settled. ignoreOnLine()
 * goes the other way and works out the text that would silence a rule on a line.
 */
#include "check_directive.h"

#include <algorithm>
#include <utility>

#include "decimal_text.h"
#include "definition_format.h"
#include "line_fix.h"
#include "tool_command.h"

namespace vozavav {
namespace {

constexpr std::string_view Separators = " \t,";

// Returns text.size() if only blanks are left, and `i` unchanged if there are none. Commas are not
// skipped: they separate names only.
std::size_t skipBlanks(std::string_view text, std::size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return i;
}

// The end of the word that begins at text[i]: the first separator after it.
std::size_t endOfWord(std::string_view text, std::size_t i) {
  // A word that runs to the end of the text makes the search return npos, which min() turns into
  // text.size().
  return std::min(text.find_first_of(Separators, i), text.size());
}

std::string quotedName(std::string_view name) { return "'" + visibleText(name) + "'"; }

}  // namespace

namespace {

// Where the word after DirectiveMark begins in line `text`, or npos if the
// line is no directive.
std::size_t afterMark(std::string_view text, bool firstLine) {
  std::size_t i = 0;
  // Only the first line can have a byte order mark before its semicolon; elsewhere those bytes
  // make the line no directive.
  if (firstLine && text.substr(0, ByteOrderMark.size()) == ByteOrderMark) {
    i = ByteOrderMark.size();
  }
  i = skipBlanks(text, i);
  if (i >= text.size() || text[i] != ';') return std::string_view::npos;
  i = skipBlanks(text, i + 1);
  // skipBlanks() never passes the end, so `i` is at most text.size() and substr() cannot throw.
  if (text.substr(i, DirectiveMark.size()) != DirectiveMark) return std::string_view::npos;
  return skipBlanks(text, i + DirectiveMark.size());
}

}  // namespace

// True for a faulty directive too, such as one with nothing after the mark.
bool beginsDirectiveAfterAll(std::string_view text, bool firstLine) {
  return afterMark(text, firstLine) != std::string_view::npos;
}

// Returns nullopt only for a line that is no directive; a malformed one comes back with `fault`
// set and the column to point at. Columns count from 1, offsets from 0.
std::optional<Directive> readDirective(std::string_view text, bool firstLine) {
  const std::size_t i = afterMark(text, firstLine);
  if (i == std::string_view::npos) return std::nullopt;
  Directive directive;
  const std::size_t wordEnd = endOfWord(text, i);
  const std::string_view word = text.substr(i, wordEnd - i);
  if (word == "ignore-file") {
    directive.scope = DirectiveScope::File;
  } else if (word != "ignore") {
    directive.fault = (word.empty() ? std::string("the directive says nothing")
                                    : quotedName(word) + " is no directive") +
                      ": write ignore or ignore-file after \"vozavav-check:\"";
    directive.faultColumn = i + 1;
    return directive;
  }
  for (std::size_t at = text.find_first_not_of(Separators, wordEnd); at != std::string_view::npos;
       at = text.find_first_not_of(Separators, at)) {
    const std::size_t end = endOfWord(text, at);
    const std::string_view name = text.substr(at, end - at);
    // Unknown and repeated names are kept, for takeNames() to judge. If "ignore a, b" begins at
    // offset 17, wordEnd is 23, "a" gets column 25, "b" column 28, and listEnd ends up at 28.
    // Separators after the last name stay outside listEnd, where ignoreOnLine() adds a name.
    directive.names.push_back({at + 1, std::string(name), ruleNamed(name)});
    directive.listEnd = end;
    at = end;
  }
  if (directive.names.empty()) {
    directive.fault = "the directive names no kind of finding to ignore";
    directive.faultColumn = wordEnd + 1;
  }
  return directive;
}

// Adds the warnings that a sound "ignore-file" line names. The tests mirror those of takeLine()
// and takeNames(): an overlong or faulty directive adds nothing, nor does an unknown name or an
// error.
void addFileScope(std::string_view text, bool firstLine, std::size_t lengthInFile, RuleSet& rules) {
  if (!beginsDirective(text, firstLine)) return;
  const std::optional<Directive> directive = readDirective(text, firstLine);
  if (!directive || directive->scope != DirectiveScope::File || !directive->fault.empty() ||
      lengthInFile > MaxLineLength) {
    return;
  }
  for (const DirectiveName& name : directive->names) {
    if (name.rule != nullptr && name.rule->severity == Severity::Warning)
      rules.add(name.rule->rule);
  }
}

// Rules passed in `fileScope` count from the first line on, even before the directive that names
// them is taken. holdsToEnd_ is false only if a scope was passed and is empty; without one, a
// later line can still add a rule for the whole file.
Suppressions::Suppressions(const RuleSet& ignored, std::optional<RuleSet> fileScope)
    : ignored_(ignored), holdsToEnd_(!fileScope || !fileScope->empty()) {
  if (fileScope) fileRules_ = *fileScope;
  anyFileRule_ = !fileRules_.empty();
}

// Must be called in line order, since the queue's order rests on it. Returns true for each
// directive, even one that is not followed; such a line does not end the run, so directives above
// it still wait for the next ordinary line.
bool Suppressions::takeLine(long long number, std::string_view text, std::size_t lengthInFile,
                            std::vector<Finding>& found) {
  const std::optional<Directive> directive = readDirective(text, number == 1);
  if (!directive) {
    // Even an empty line is a target.
    applyAbove(number);
    return false;
  }
  sawDirective_ = true;
  const bool cut = lengthInFile > text.size();
  // Checked before the fault, because a text cut short may show a fault, or half a name, that the
  // whole line does not have.
  if (lengthInFile > MaxLineLength) {
    found.emplace_back(number, MaxLineLength + 1, CheckRule::BadDirective,
                       "directive line is " + decimalText(static_cast<long long>(lengthInFile)) +
                           " bytes long, past the " +
                           decimalText(static_cast<long long>(MaxLineLength)) +
                           " that are read: it is not followed",
                       std::string(text), cut);
    return true;
  }
  if (!directive->fault.empty()) {
    found.emplace_back(number, directive->faultColumn, CheckRule::BadDirective, directive->fault,
                       std::string(text), cut);
    return true;
  }
  DirectiveLine line{number, std::string(text), cut, 0, {}};
  takeNames(*directive, line, found);
  // With no entry left there is nothing to silence or to settle; takeNames() has already reported
  // why.
  if (line.entries.empty()) return true;
  (directive->scope == DirectiveScope::File ? fileDirectives_ : pending_)
      .push_back(std::move(line));
  return true;
}

void Suppressions::applyAbove(long long number) {
  // The run of directive lines just above, whose targets are not yet known,
  // ends at the back.
  for (auto waiting = pending_.rbegin(); waiting != pending_.rend() && waiting->target == 0;
       ++waiting) {
    waiting->target = number;
  }
}

// Sorts each name into a finding or an entry of `lineOf`. Unknown kinds, errors and repeated names
// are reported and left out, so the entries hold only rules that can silence something.
void Suppressions::takeNames(const Directive& directive, DirectiveLine& lineOf,
                             std::vector<Finding>& found) {
  const bool fileScope = directive.scope == DirectiveScope::File;
  for (const DirectiveName& name : directive.names) {
    if (name.rule == nullptr) {
      found.emplace_back(lineOf.line, name.column, CheckRule::UnknownKind,
                         "unknown kind of finding " + quotedName(name.name), lineOf.text,
                         lineOf.textCut);
      continue;
    }
    const CheckRule rule = name.rule->rule;
    if (name.rule->severity == Severity::Error) {
      found.push_back(unused(lineOf, name.column,
                             quotedName(name.name) + " is an error, which cannot be ignored"));
      continue;
    }
    // The line that names the kind already, for the same lines.
    long long namedIn = 0;
    const auto namesRule = [rule](const DirectiveLine& directiveLine) {
      return std::any_of(directiveLine.entries.begin(), directiveLine.entries.end(),
                         [rule](const Entry& entry) { return entry.rule == rule; });
    };
    // The two scopes are compared separately: an "ignore" may name a rule that an "ignore-file"
    // names as well.
    if (fileScope) {
      namedIn = fileNamedIn_[static_cast<std::size_t>(rule)];
    } else if (namesRule(lineOf)) {
      namedIn = lineOf.line;
    } else {
      for (auto above = pending_.rbegin(); above != pending_.rend() && above->target == 0;
           ++above) {
        // No break is needed: a repeated name never becomes an entry, so at most one directive of
        // the waiting run holds the rule.
        if (namesRule(*above)) namedIn = above->line;
      }
    }
    // Lines count from 1, so 0 can stand for a rule not named yet.
    if (namedIn != 0) {
      found.push_back(
          unused(lineOf, name.column,
                 quotedName(name.name) + " is already named in line " + decimalText(namedIn)));
      continue;
    }
    if (fileScope) {
      fileNamedIn_[static_cast<std::size_t>(rule)] = lineOf.line;
      fileRules_.add(rule);
      anyFileRule_ = true;
    }
    lineOf.entries.push_back({name.column, rule, false});
  }
}

Finding Suppressions::unused(const DirectiveLine& directive, std::size_t column,
                             std::string message) {
  return Finding(directive.line, column, CheckRule::UnusedIgnore, std::move(message),
                 directive.text, directive.textCut);
}

namespace {

// The directives among `pending`, in line order, whose target is `line`, as
// a pair of iterators: the targets that are known come first, in order.
template <typename Lines>
auto directivesFor(Lines& pending, long long line) {
  // Unknown targets are 0 and stand at the back, which would break the ascending order that the
  // binary searches need; they are cut off first.
  const auto known = std::partition_point(
      pending.begin(), pending.end(), [](const auto& directive) { return directive.target != 0; });
  const auto first = std::lower_bound(
      pending.begin(), known, line,
      [](const auto& directive, long long number) { return directive.target < number; });
  const auto last = std::upper_bound(
      first, known, line,
      [](long long number, const auto& directive) { return number < directive.target; });
  return std::make_pair(first, last);
}

}  // namespace

// Finds only directives whose target is set, so takeLine() must have taken the finding's line
// before. A directive for the line is tried before the file's rules; if it matches, the file's
// rule is not marked as used.
bool Suppressions::silencesByAny(const Finding& finding) {
  if (finding.severity == Severity::Error) return false;
  const auto [first, last] = directivesFor(pending_, finding.line);
  for (auto directive = first; directive != last; ++directive) {
    for (Entry& entry : directive->entries) {
      if (entry.rule != finding.rule) continue;
      entry.used = true;
      return true;
    }
  }
  return silencedByFile(finding);
}

bool Suppressions::silencedByFile(const Finding& finding) {
  if (finding.severity == Severity::Error || !fileRules_.has(finding.rule)) return false;
  // settleAll() reads this mark to tell which "ignore-file" names were of use.
  fileUsed_[static_cast<std::size_t>(finding.rule)] = true;
  return true;
}

// Asks whether a directive names the rule for this line, without marking anything as used.
bool Suppressions::coversByAny(long long line, CheckRule rule) const {
  if (fileRules_.has(rule)) return true;
  const auto [first, last] = directivesFor(pending_, line);
  return std::any_of(first, last, [rule](const DirectiveLine& directive) {
    return std::any_of(directive.entries.begin(), directive.entries.end(),
                       [rule](const Entry& entry) { return entry.rule == rule; });
  });
}

// Directives are queued in line order, so the front one has the lowest line.
long long Suppressions::firstUnsettledLine() const {
  return pending_.empty() ? NoLine : pending_.front().line;
}

// Reports the unused entries of directives with targets up to `through` and removes those
// directives, but keeps the ones for line `open`, whose findings may still come. With targets 3,
// 5, 5, 8, 0, `through` 8 and `open` 5, those for 3 and 8 are settled and 5, 5, 0 stay.
void Suppressions::settlePending(long long through, long long open, std::vector<Finding>& found) {
  // The directives up to line `open`'s, then those after it: the targets
  // that are known come first, in order.
  const auto settledFrom = [&](auto from) {
    const auto end = std::find_if(from, pending_.end(), [&](const DirectiveLine& directive) {
      return directive.target == 0 || directive.target > through || directive.target == open;
    });
    for (auto directive = from; directive != end; ++directive) {
      for (const Entry& entry : directive->entries) {
        // A rule in ignored_ gets no report, whether or not its entry was used.
        if (entry.used || ignored_.has(entry.rule)) continue;
        found.push_back(unused(*directive, entry.column,
                               "no " + std::string(describeRule(entry.rule).name) +
                                   " warning on line " + decimalText(directive->target) +
                                   " to ignore"));
      }
    }
    return end;
  };
  const auto before = settledFrom(pending_.begin());
  const auto waiting = directivesFor(pending_, open).second;
  if (open != 0 && before != pending_.end() && before->target == open) {
    // The later range is erased first, while both iterators are still valid; erasing at the front
    // first could invalidate `waiting`.
    pending_.erase(waiting, settledFrom(waiting));
  }
  pending_.erase(pending_.begin(), before);
}

void Suppressions::settleAll(std::vector<Finding>& found) {
  // The loop below takes whatever is still queued as having no line after it, so directives with a
  // known target must be settled before.
  settle(NoLine, 0, found);
  for (const DirectiveLine& directive : pending_) {
    for (const Entry& entry : directive.entries) {
      // `used` needs no test: an entry without a target is never matched to a finding.
      if (ignored_.has(entry.rule)) continue;
      found.push_back(unused(directive, entry.column,
                             "no line follows the directive, so " +
                                 std::string(describeRule(entry.rule).name) +
                                 " is ignored nowhere"));
    }
  }
  pending_.clear();
  for (const DirectiveLine& directive : fileDirectives_) {
    for (const Entry& entry : directive.entries) {
      // An ignore-file directive naming unused-ignore would silence its own
      // warning.
      if (entry.rule == CheckRule::UnusedIgnore || ignored_.has(entry.rule) ||
          fileUsed_[static_cast<std::size_t>(entry.rule)]) {
        continue;
      }
      // fileNamedIn_ lets each rule into one "ignore-file" directive only, so a rule is reported
      // here at most once.
      found.push_back(unused(
          directive, entry.column,
          "no " + std::string(describeRule(entry.rule).name) + " warning in the file to ignore"));
    }
  }
  fileDirectives_.clear();
}

// Returns the insertion that makes `rule` ignored on `line`: a name added to a directive above, or
// else a new directive line. Returns nullopt for an error, for a line that does not exist, and
// where a directive above names the rule already.
std::optional<TextInsertion> ignoreOnLine(std::string_view bytes, long long line, CheckRule rule) {
  const RuleDescription& description = describeRule(rule);
  if (line < 1 || description.severity == Severity::Error) return std::nullopt;
  // A new line would go in at offset 0, ahead of the byte order mark, which would then no longer
  // begin the file.
  if (line == 1 && bytes.substr(0, ByteOrderMark.size()) == ByteOrderMark) return std::nullopt;
  // Where each line up to `line` begins.
  std::vector<std::size_t> starts = {0};
  while (static_cast<long long>(starts.size()) < line) {
    const std::size_t end = nextLineEnd(bytes, starts.back());
    const LineEnd lineEnd = lineEndAt(bytes, end);
    // A line end that is also the end of the bytes starts no further line, so a number past the
    // last line gives nullopt.
    if (lineEnd.endsInput || end + lineEnd.length >= bytes.size()) return std::nullopt;
    starts.push_back(end + lineEnd.length);
  }
  const auto textOf = [&](long long number) {
    // `starts` reaches only as far as `line`, so `number` must lie between 1 and `line`.
    const std::size_t start = starts[static_cast<std::size_t>(number - 1)];
    return bytes.substr(start, nextLineEnd(bytes, start) - start);
  };
  const auto lineEndOf = [&](long long number) {
    const std::size_t end = nextLineEnd(bytes, starts[static_cast<std::size_t>(number - 1)]);
    return bytes.substr(end, lineEndAt(bytes, end).length);
  };

  // The nearest ignore directive above that can take the name.
  std::optional<TextInsertion> merged;
  for (long long above = line - 1; above >= 1; --above) {
    const std::string_view text = textOf(above);
    const std::optional<Directive> directive =
        readDirective(text.substr(0, MaxLineLength), above == 1);
    // Only the unbroken run of directives just above applies to `line`; the first other line ends
    // the search.
    if (!directive) break;
    if (directive->scope != DirectiveScope::NextLine || !directive->fault.empty() ||
        text.size() > MaxLineLength) {
      // These cannot take the name but do not break the run either, just as in takeLine().
      continue;
    }
    if (std::any_of(directive->names.begin(), directive->names.end(),
                    [rule](const DirectiveName& name) {
                      return name.rule != nullptr && name.rule->rule == rule;
                    })) {
      return std::nullopt;
    }
    const std::string addition = ", " + std::string(description.name);
    // The nearest directive with room wins, since a longer line would not be followed. The loop
    // goes on after a match, because a directive further up may name the rule already.
    if (!merged && text.size() + addition.size() <= MaxLineLength) {
      merged = TextInsertion{starts[static_cast<std::size_t>(above - 1)] + directive->listEnd,
                             above, directive->listEnd + 1, addition};
    }
  }
  if (merged) return merged;
  // The new line copies the line end of `line`, or of the line above if `line` is the last and has
  // none; a single line without one gets CR LF.
  std::string_view lineEnd = lineEndOf(line);
  if (lineEnd.empty() && line > 1) lineEnd = lineEndOf(line - 1);
  if (lineEnd.empty()) lineEnd = "\r\n";
  // Goes in at the start of `line`, which moves down by one and so becomes the directive's target.
  return TextInsertion{starts.back(), line, 1,
                       "; " + std::string(DirectiveMark) + " ignore " +
                           std::string(description.name) + std::string(lineEnd)};
}

}  // namespace vozavav
