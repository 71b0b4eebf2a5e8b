/*
 * Turns each fault in a definition line into a finding with a column, a message and, where one
 * exists, a fix. The free functions word the messages; checkLine settles directives, plans the
 * fixes and then sends the line down one path: ignored line, limit reached, or definition. The
 * checks report through add() and hold(), which drop what the options or directives leave out and
 * queue the rest in held_. From there findings go, sorted, to the sink, or to released_ while the
 * suppressions hold everything to the end. The table is read rather than changed here, so a line
 * must be stored before it is checked; release() follows each line, and finish() or abandon() ends
 * the run.
 */
#include "line_checker.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decimal_text.h"
#include "definition_format.h"
#include "number_field.h"
#include "utf8.h"
#include "visible_text.h"

namespace vozavav {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool startsWithByteOrderMark(std::string_view text) {
  // substr() clamps to the end, so a text shorter than the mark simply compares unequal.
  return text.substr(0, ByteOrderMark.size()) == ByteOrderMark;
}

std::string hexByte(unsigned char byte) {
  constexpr std::string_view Digits = "0123456789abcdef";
  // The high half comes first: 0x1F gives "1f".
  return {Digits[byte >> 4], Digits[byte & 0xF]};
}

// A byte named for a message: "a comma", "'x'", "byte 0x01".
std::string byteName(char c) {
  switch (c) {
    case ' ': return "a space";
    case '\t': return "a tab";
    case ',': return "a comma";
    case '.': return "a point";
    default: break;
  }
  const auto byte = static_cast<unsigned char>(c);
  // The space was handled above and 0x7F is DEL, so just the visible ASCII characters are shown as
  // themselves. A byte such as 0xC3 becomes "byte 0xc3".
  if (byte > 0x20 && byte < 0x7F) return std::string("'") + c + "'";
  return "byte 0x" + hexByte(byte);
}

// The length of the well-formed UTF-8 character of two bytes or more that
// begins at bytes[i], or 0 if none does there.
std::size_t utf8Length(std::string_view bytes, std::size_t i) {
  std::uint32_t codePoint = 0;
  const std::size_t length = decodeUtf8(bytes, i, codePoint);
  // A one-byte character gives 0 just as a malformed byte does; cutSplitsCharacter steps over
  // either as a single byte.
  return length >= 2 ? length : 0;
}

// `bytes` in double quotes for a message, as VisibleText shows them, with a
// backslash before a quote or backslash, so that a message is always one
// line of valid UTF-8 that a terminal only shows.
std::string quoted(std::string_view bytes) {
  std::string shown;
  appendVisibleText(shown, bytes);
  std::string text = "\"";
  // The escaping runs on the text as shown, not on the raw bytes, so whatever quotes or
  // backslashes the visible form contains are covered too.
  for (const char c : shown) {
    if (c == '"' || c == '\\') text += '\\';
    text += c;
  }
  return text + "\"";
}

// Whether keeping the first `kept` bytes of `name` cuts a well-formed UTF-8
// character in two.
bool cutSplitsCharacter(std::string_view name, std::size_t kept) {
  // Walks from the start of the name, so that a continuation byte is not mistaken for the start of
  // a character. For "aé" (three bytes) with 2 kept, the character at 1 would end at 3, past the
  // cut, so the answer is true; with 3 kept it is false.
  std::size_t i = 0;
  while (i < kept) {
    const std::size_t length = utf8Length(name, i);
    if (length > 0 && i + length > kept) return true;
    i += std::max<std::size_t>(length, 1);
  }
  return false;
}

std::string ordinal(int number) {
  const int lastTwo = number % 100;
  const char* suffix = "th";
  // 11, 12 and 13 keep "th" in every hundred: 111 gives "111th", but 121 gives "121st".
  if (lastTwo < 11 || lastTwo > 13) {
    if (number % 10 == 1) suffix = "st";
    if (number % 10 == 2) suffix = "nd";
    if (number % 10 == 3) suffix = "rd";
  }
  return decimalText(number) + suffix;
}

// What is wrong with a line, and its kind.
struct Fault {
  CheckRule rule;
  std::string message;
};

// Why the byte `c` at the fault of the number field `parts` breaks its
// syntax; every byte before it fits.
Fault unexpectedByteFault(const NumberFieldParts& parts, char c) {
  // The tab is tested before the state of the number, so it gets this rule wherever it stands.
  // reportWrongLine relies on the rule to offer a fix.
  if (c == '\t') {
    return {CheckRule::TabSeparator,
            "a tab cannot separate the number from the name: use one space"};
  }
  const NumberExponent& exponent = parts.number.exponent;
  // Must come before the test of the letter: a hexadecimal exponent follows a letter too and would
  // otherwise get the wording for decimal digits.
  if (exponent.hexadecimal) {
    return {CheckRule::NumberSyntax, byteName(c) + " is not a hexadecimal digit"};
  }
  if (exponent.letter != std::string_view::npos) {
    // Tells "1e,", where no digit has come yet, from "1e5,", where the exponent has begun and the
    // comma interrupts it.
    if (parts.exponentDigits.empty()) {
      return {CheckRule::NumberSyntax,
              "the exponent needs digits, and " + byteName(c) + " is not one"};
    }
    return {CheckRule::NumberSyntax, byteName(c) + " cannot appear in the exponent"};
  }
  switch (c) {
    case ',':
      return {CheckRule::CommaDecimalMark,
              "a comma cannot appear in a number: the decimal mark is a point"};
    case '.': return {CheckRule::NumberSyntax, "a second point cannot appear in a number"};
    case '+':
    case '-': return {CheckRule::NumberSyntax, "a sign can stand only after the exponent letter"};
    default: return {CheckRule::NumberSyntax, byteName(c) + " cannot appear in a number"};
  }
}

// Why the number field `parts` stops where the digits of its exponent must
// begin.
std::string missingDigitsMessage(const NumberFieldParts& parts) {
  // Tested before the sign, because "$" comes after the sign: the message names the last thing
  // written before the gap.
  if (parts.number.exponent.hexadecimal) return "no hexadecimal digits after '$'";
  if (parts.exponentSign != std::string_view::npos) return "no digits after the exponent's sign";
  return "no digits after the exponent letter";
}

// Why the exponent of the number field `parts`, of the line `text`, is out
// of range.
std::string exponentMessage(const NumberFieldParts& parts, std::string_view text) {
  const NumberExponent& exponent = parts.number.exponent;
  // What follows the letter: the sign, "$" and the digits, to the field's end.
  std::string written;
  // The sign is kept as a position, so `text` must be the same line that `parts` was made from.
  if (parts.exponentSign != std::string_view::npos) written += text[parts.exponentSign];
  if (exponent.hexadecimal) written += '$';
  written += parts.exponentDigits;
  // Comes before the messages on range, so that a value is quoted only for an exponent that fits
  // in 32 bits.
  if (exponent.over32Bits) return "exponent " + written + " has more than 32 significant bits";
  const std::string limit = decimalText(ExponentLimit);
  const std::string range =
      "out of range: it must lie strictly between -" + limit + " and " + limit;
  if (!exponent.hexadecimal) return "exponent " + written + " " + range;
  // The limits are decimal, so hexadecimal digits get their decimal value beside them: "$1000"
  // reads as 4096.
  return "exponent " + written + " is " + decimalText(exponent.value) + ", " + range;
}

Fault wrongLineFault(const DefinitionLine& line, std::string_view text, std::size_t lengthInFile) {
  // The faults of the number field parse the line again, to learn which part of the number the
  // fault lies in. None leaves the switch for the general message at the end; without a default
  // case, a compiler can warn when a LineFault is added and not handled.
  switch (line.fault) {
    case LineFault::None: break;
    case LineFault::NoSpace:
      // Only the beginning of the line was read, so the message may speak of that part alone: a
      // space could follow further on.
      if (lengthInFile > text.size()) {
        return {CheckRule::NoSpace,
                "no space in the first " + decimalText(MaxLineLength) + " bytes of this " +
                    decimalText(lengthInFile) +
                    "-byte line, and no more of it is read: the line has no name"};
      }
      return {CheckRule::NoSpace, "no space after the number, so the line has no name"};
    case LineFault::UnexpectedByte:
      return unexpectedByteFault(describeNumberOfLine(text), text[line.faultPosition]);
    case LineFault::MissingDigits:
      return {CheckRule::MissingDigits, missingDigitsMessage(describeNumberOfLine(text))};
    case LineFault::ExponentOutOfRange:
      return {CheckRule::ExponentRange, exponentMessage(describeNumberOfLine(text), text)};
    case LineFault::Overflow:
      return {CheckRule::NumberTooLarge, "value too large for a double (above about 1.8e308)"};
  }
  return {CheckRule::NumberSyntax, "wrong data"};
}

// A line the converter ignores but that looks meant as a definition: blanks,
// a sign or a point before its first digit. Returns what comes first, or
// nothing.
std::string misplacedDefinitionStart(std::string_view text) {
  // Skips any blanks, then at most one sign, then at most one point, and asks whether a definition
  // begins there. " +5 x" skips two bytes and returns "a space", after its first byte; "--5 x"
  // returns nothing. If i stays 0, nothing stands before the text and it is not this kind of line.
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i < text.size() && text[i] == '.') ++i;
  if (i == 0 || !beginsDefinition(text.substr(i))) return {};
  switch (text[0]) {
    case ' ': return "a space";
    case '\t': return "a tab";
    case '.': return "a point";
    // Something was skipped, so the first byte is a blank, a sign or a point; only the two signs
    // are left here.
    default: return "a sign";
  }
}

// What the edit `edit` does, in a few words.
std::string editPhrase(const LineEdit& edit) {
  const std::string blanks = edit.length == 1 ? "the blank" : "the blanks";
  switch (edit.purpose) {
    case EditPurpose::DeleteByteOrderMark: return "delete the byte order mark";
    case EditPurpose::DeleteBlanksBeforeNumber: return "delete " + blanks + " before the number";
    case EditPurpose::DeletePlusSign: return "delete the '+'";
    case EditPurpose::WriteZeroBeforePoint: return "write 0 before the point";
    case EditPurpose::OneSpaceBeforeName: return "leave one space between the number and the name";
    case EditPurpose::DeleteBlanksAfterName: return "delete " + blanks + " at the end of the name";
    case EditPurpose::WriteLineFeed: return "write an LF after the CR";
  }
  return "change the line";
}

// What `fix` does, and what the converter then does: "delete the '+':
// vozavav then stores unit "C"".
std::string describeFix(const Fix& fix) {
  std::string text;
  for (std::size_t i = 0; i < fix.edits.size(); ++i) {
    // Two edits are joined as "a and b", three as "a, b and c".
    if (i > 0) text += i + 1 == fix.edits.size() ? " and " : ", ";
    text += editPhrase(fix.edits[i]);
  }
  // A fix that stores nothing is taken to be the one for a lone CR, so a fix of a line's content
  // must have `stores` set before it is described.
  if (!fix.stores) return text + ": the line then ends at CR LF, which every editor counts";
  return text + ": vozavav then stores " +
         (fix.stores->kind == LineKind::Category ? "category " : "unit ") +
         quoted(fix.stores->name);
}

// The name stored in `record`.
std::string_view storedName(const UnitRecord& record) {
  // The length comes from the record, not from a terminating NUL. The view points into the record
  // and is valid only as long as the record is.
  return std::string_view(record.name.data(), record.nameLength);
}

}  // namespace

void LineChecker::checkLine(const LoadedLine& loaded, std::size_t lengthInFile) {
  const std::string_view text = loaded.text;
  // The line before this one is complete, unless it is a category that may
  // yet be told to have no units.
  std::vector<Finding>& found = directiveFindings_;
  suppressions_.settle(loaded.number - 1, openCategory_.line, found);
  // This also empties the vector, so that readLine() below starts with none of the findings just
  // settled.
  holdEach(found);
  // add() takes its line number, text and length from these members, so they are set before the
  // first check that can call it.
  lineNumber_ = loaded.number;
  lineText_ = text;
  lengthInFile_ = lengthInFile;
  checkForBinaryData(text);
  const bool directive = suppressions_.readLine(lineNumber_, text, lengthInFile, found);
  holdEach(found);
  // Needs the NUL check and the directives done, since it asks both binaryDataSeen_ and the
  // suppressions. It runs for empty and directive lines too, so the fixes of the line before never
  // linger.
  planFixes(loaded, lengthInFile);
  if (text.empty() || directive) return;
  // Must precede the test for a digit: the mark hides the digit, and the line would be handled as
  // an ordinary ignored one.
  if (lineNumber_ == 1 && startsWithByteOrderMark(text)) {
    checkByteOrderMark(text);
    return;
  }
  if (!beginsDefinition(text)) {
    checkIgnoredLine(text);
    return;
  }
  // The line at the limit is not in the table. checkDefinition takes the last entry to be this
  // line, so it must not be reached from here.
  if (loaded.limit != TableLimit::None) {
    reportLimit(loaded.limit);
    return;
  }
  const DefinitionLine& line = loaded.definition;
  if (line.kind == LineKind::Wrong) reportWrongLine(line, text, lengthInFile);
  // Not an alternative to the error above: a wrong line that is also too long gets both findings.
  if (lengthInFile > MaxLineLength) reportLongLine(lengthInFile);
  if (line.kind == LineKind::Category || line.kind == LineKind::Unit) {
    checkDefinition(line, text, lengthInFile);
  }
}

void LineChecker::checkIgnoredLine(std::string_view text) {
  const std::string start = misplacedDefinitionStart(text);
  if (start.empty()) return;
  addWithStartFix(1, CheckRule::IgnoredDefinition,
                  "line is ignored, since it begins with " + start +
                      ": only a line that begins with a digit defines something");
}

void LineChecker::reportLimit(TableLimit limit) {
  // Any limit but Categories is worded as the one for units, so the caller rules out None first.
  // The ordinal is one past the maximum: with room for 20, it would be the 21st.
  const bool category = limit == TableLimit::Categories;
  add(1, category ? CheckRule::CategoryLimit : CheckRule::UnitLimit,
      "a " + ordinal(category ? MaxCategories + 1 : MaxUnits + 1) +
          (category ? " category: at most " + decimalText(MaxCategories)
                    : " unit: at most " + decimalText(MaxUnits)) +
          " are stored, and the lines after this one are not read");
}

void LineChecker::reportWrongLine(const DefinitionLine& line, std::string_view text,
                                  std::size_t lengthInFile) {
  Fault fault = wrongLineFault(line, text, lengthInFile);
  if (fault.rule == CheckRule::TabSeparator) {
    // Columns count from 1 and faultPosition from 0, so a fault at position 4 is reported in
    // column 5. Among wrong lines, only the tab is offered a fix.
    addWithStartFix(line.faultPosition + 1, fault.rule, std::move(fault.message));
  } else {
    add(line.faultPosition + 1, fault.rule, std::move(fault.message));
  }
}

void LineChecker::reportLongLine(std::size_t lengthInFile) {
  add(MaxLineLength + 1, CheckRule::LineTooLong,
      "line is " + decimalText(lengthInFile) + " bytes long; only its first " +
          decimalText(MaxLineLength) + " are read");
}

void LineChecker::release() {
  // The category is open while the unit count is still what it was when the category began: if it
  // began at 12 units, a count of 13 closes it, and it can no longer be reported as empty.
  const bool categoryOpen =
      openCategory_.line != 0 && table_.unitCount == openCategory_.unitsBefore;
  if (!categoryOpen) openCategory_ = OpenCategory{};
  if (held_.size() >= MaxHeldFindings) {
    // Leaves openCategory_ as it is, so that the warning about an empty category can still be
    // given later, out of order.
    passOnAll();
  } else if (!categoryOpen) {
    // A directive that turns out unused is warned of at its own line, so findings from that line
    // on must wait to stay behind the warning.
    const long long unsettled = suppressions_.firstUnsettledLine();
    if (unsettled == NoLine) {
      passOnAll();
    } else {
      passOnBefore(unsettled);
    }
  }
}

void LineChecker::passOnAll() {
  sortHeld();
  for (Finding& finding : held_) passOn(std::move(finding));
  held_.clear();
}

void LineChecker::passOnBefore(long long line) {
  sortHeld();
  const auto kept = std::find_if(held_.begin(), held_.end(),
                                 [line](const Finding& finding) { return finding.line >= line; });
  for (auto finding = held_.begin(); finding != kept; ++finding) passOn(std::move(*finding));
  held_.erase(held_.begin(), kept);
}

void LineChecker::abandon() {
  openCategory_ = OpenCategory{};
  passOnAll();
  // passOnAll() may only have moved the findings to released_, so they have to be sent on from
  // there as well.
  passOnReleased();
}

void LineChecker::finish(std::vector<Finding> atEnd) {
  // Must come before settleAll() below: a directive may be used by this warning or by one of
  // `atEnd`, and whether it went unused is known only when all of them have been through hold().
  reportEmptyCategory();
  for (const Finding& finding : atEnd) {
    if (finding.line > lineNumber_) suppressions_.applyAbove(finding.line);
  }
  holdEach(atEnd);
  // An ignore-file directive read after a finding was passed on silences it
  // too.
  const auto silenced = [this](const Finding& finding) {
    return suppressions_.silencedByFile(finding);
  };
  // Both lists are filtered, since a finding may have been moved to released_ before the directive
  // was read. What has reached the sink cannot be taken back.
  held_.erase(std::remove_if(held_.begin(), held_.end(), silenced), held_.end());
  released_.erase(std::remove_if(released_.begin(), released_.end(), silenced), released_.end());
  std::vector<Finding> unused;
  suppressions_.settleAll(unused);
  // These warnings go through hold() like any other, so the options can leave them out too.
  holdEach(unused);
  passOnAll();
  // The findings of a file with directives in line order, those that waited
  // for the end among them; another's as they would have been passed on.
  if (suppressions_.sawDirective()) {
    // passOnAll() has just appended the last findings to released_, perhaps with earlier line
    // numbers than those already there, so the whole list is sorted again.
    std::stable_sort(released_.begin(), released_.end(), [](const Finding& a, const Finding& b) {
      return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
  }
  passOnReleased();
}

void LineChecker::checkForBinaryData(std::string_view text) {
  if (binaryDataSeen_) return;
  const std::size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return;
  // Set even if the options or a directive drop the finding, because planFixes and
  // warnLoneCarriageReturn use the flag to withhold fixes from here on.
  binaryDataSeen_ = true;
  add(nul + 1, CheckRule::BinaryData,
      "a NUL byte: the file looks like UTF-16 or binary data, not a definition file");
}

void LineChecker::checkByteOrderMark(std::string_view text) {
  const std::string_view rest = text.substr(ByteOrderMark.size());
  // A mark before a plain comment changes nothing, so it is not reported. One before "5 m" or " 5
  // m" is, since a definition is lost there.
  if (!beginsDefinition(rest) && misplacedDefinitionStart(rest).empty()) return;
  addWithStartFix(1, CheckRule::ByteOrderMark,
                  "a UTF-8 byte order mark begins the file: vozavav reads it as part of line "
                  "1, which then does not begin with a digit and is passed over as a comment");
}

void LineChecker::warnLoneCarriageReturn(std::size_t lengthInFile, bool first) {
  std::optional<Fix> fix;
  if (!binaryDataSeen_) {
    // The edit replaces one byte, the CR that stands just after the line's content. For a line of
    // 10 bytes the CR is at offset 10, and so in column 11.
    fix = Fix{{{lengthInFile, 1, "\r\n", EditPurpose::WriteLineFeed}}, std::nullopt, ""};
    fix->description = describeFix(*fix);
  }
  // add() copies lineText_, so the text given to checkLine must still be alive when this is
  // called.
  add(lengthInFile + 1, CheckRule::LoneCarriageReturn,
      first ? "a CR alone ends the line here, but editors may not count it as a line end: their "
              "line numbers differ from here on"
            : "a CR alone ends this line too, where editors may not count a line end",
      std::move(fix));
}

void LineChecker::sortHeld() {
  // A stable sort keeps findings at the same line and column in the order in which they were made.
  std::stable_sort(held_.begin(), held_.end(), [](const Finding& a, const Finding& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
}

void LineChecker::passOn(Finding&& finding) {
  // A finding kept here is not counted yet; passOnReleased counts it when it goes to the sink.
  if (suppressions_.holdsToEnd()) {
    released_.push_back(std::move(finding));
    return;
  }
  ++(finding.severity == Severity::Error ? errorCount_ : warningCount_);
  sink_(finding);
}

void LineChecker::passOnReleased() {
  std::vector<Finding> released;
  // The swap empties the member before the sink is called, so a second call sends nothing twice.
  // passOn() is bypassed because it could put the findings straight back.
  released.swap(released_);
  for (Finding& finding : released) {
    ++(finding.severity == Severity::Error ? errorCount_ : warningCount_);
    sink_(finding);
  }
}

bool LineChecker::hold(Finding finding) {
  // The options are asked first, so a finding of a kind that is not reported never reaches the
  // directives and cannot count as a use of one.
  if (!options_.reports(finding.rule) || suppressions_.silences(finding)) return false;
  held_.push_back(std::move(finding));
  return true;
}

void LineChecker::holdAll(std::vector<Finding>& findings) {
  for (Finding& finding : findings) hold(std::move(finding));
  findings.clear();
}

bool LineChecker::add(std::size_t column, CheckRule rule, std::string message,
                      std::optional<Fix> fix) {
  // The text is copied, because the finding may be held long after the line's own buffer is gone.
  return hold(Finding(lineNumber_, column, rule, std::move(message), std::string(lineText_),
                      lengthInFile_ > lineText_.size(), std::move(fix)));
}

void LineChecker::addWithStartFix(std::size_t column, CheckRule rule, std::string message) {
  std::optional<Fix> fix = lineFixes_.start;
  if (fix) fix->description = describeFix(*fix);
  // A fix of a line that already is a definition, such as one with an extra blank before its name,
  // takes no new place in the table and is not counted.
  const bool added = fix && !lineIsDefinition_;
  // Read before the fix is moved into add().
  const LineKind kind = fix ? fix->stores->kind : LineKind::Ignored;
  // The test looks at lineFixes_.start because `fix` has been moved from. If the finding was
  // dropped, its fix was never offered: it takes no room, and the separate fix for trailing blanks
  // stays available.
  if (!add(column, rule, std::move(message), std::move(fix)) || !lineFixes_.start) return;
  // One fix of the line's content: this one now deletes the blanks at the
  // end of the name, if any.
  lineFixes_.trailing.reset();
  if (added) ++(kind == LineKind::Category ? addedCategories_ : addedUnits_);
}

void LineChecker::planFixes(const LoadedLine& loaded, std::size_t lengthInFile) {
  lineFixes_ = LineFixes{};
  lineIsDefinition_ =
      loaded.definition.kind == LineKind::Category || loaded.definition.kind == LineKind::Unit;
  if (binaryDataSeen_ || lengthInFile > MaxLineLength || loaded.limit != TableLimit::None) return;
  // The last argument lets a fix delete trailing blanks only where TrailingBlank is reported and
  // no directive covers it, so blanks the user chose to accept are left alone.
  lineFixes_ = planLineFixes(loaded.text, loaded.number == 1,
                             options_.reports(CheckRule::TrailingBlank) &&
                                 !suppressions_.covers(loaded.number, CheckRule::TrailingBlank));
  if (lineFixes_.start && !lineIsDefinition_) {
    const bool category = lineFixes_.start->stores->kind == LineKind::Category;
    // With totals known, definitions later in the file count as well; otherwise only those stored
    // so far can.
    const int stored = totals_ ? (category ? totals_->categoryCount : totals_->unitCount)
                               : (category ? table_.categoryCount : table_.unitCount);
    const int added = category ? addedCategories_ : addedUnits_;
    // With room for 20, 18 stored and 1 already added by fixes, the fix stays; with 2 added the
    // table would be full, and the fix is dropped.
    if (stored + added >= (category ? MaxCategories : MaxUnits)) lineFixes_.start.reset();
  }
}

void LineChecker::checkDefinition(const DefinitionLine& line, std::string_view text,
                                  std::size_t lengthInFile) {
  // Requires line.name to be a view into `text`, even when it is empty. In "5 m" the name is at
  // offset 2, so its column is 3.
  const auto nameStart = static_cast<std::size_t>(line.name.data() - text.data());
  const std::size_t nameColumn = nameStart + 1;
  if (line.kind == LineKind::Category) {
    checkCategory(text, line.name, nameColumn, lengthInFile);
  } else {
    checkUnit(line, nameColumn);
  }
  checkName(text, nameStart, line.name, lengthInFile);
}

void LineChecker::checkCategory(std::string_view text, std::string_view name,
                                std::size_t nameColumn, std::size_t lengthInFile) {
  // Must run before openCategory_ is overwritten below. Storing this category did not change the
  // unit count, so the test for emptiness still holds for the one before.
  reportEmptyCategory();
  // The category before this one is settled: what its lines held goes on
  // now, so that the findings held behind this one are this one's alone.
  passOnBefore(std::min(lineNumber_, suppressions_.firstUnsettledLine()));
  const NumberField number = describeNumberOfLine(text).number;
  const auto nonZero = [](std::string_view digits) {
    return digits.find_first_not_of('0') != std::string_view::npos;
  };
  // Looks at the digits and not the exponent: "0e5" is a true zero, while "1e-400" has a digit
  // other than 0 and is merely too small for a double.
  if (nonZero(number.integerDigits) || nonZero(number.fractionDigits)) {
    add(1, CheckRule::RoundsToZero,
        "value is not 0 but too small for a double: it rounds to 0, so this line "
        "starts a category");
  }
  // The line has just been stored, so it is the last entry and the count is at least 1.
  const auto index = static_cast<std::size_t>(table_.categoryCount - 1);
  categoryLines_[index] = lineNumber_;
  // Scans from the first category and stops at the first match, so a third one of the same name
  // refers to the first. Names are compared as stored: two that differ only in the part cut off
  // are duplicates.
  for (std::size_t i = 0; i < index; ++i) {
    if (storedName(table_.categories[i]) == name) {
      add(nameColumn, CheckRule::DuplicateCategory,
          "category " + quoted(name) + " has the same name as that in line " +
              decimalText(categoryLines_[i]));
      break;
    }
  }
  // Name and text are copied, since the warning may come many lines later.
  openCategory_ = OpenCategory{lineNumber_,      nameColumn,        std::string(name),
                               table_.unitCount, std::string(text), lengthInFile > text.size()};
}

void LineChecker::checkUnit(const DefinitionLine& line, std::size_t nameColumn) {
  const std::string_view name = line.name;
  // DBL_MIN is the smallest normal double, not the smallest positive one: 1e-310 is stored as a
  // factor, but with reduced precision.
  if (line.factor < DBL_MIN) {
    add(1, CheckRule::SubnormalFactor,
        "subnormal factor: below about 2.2e-308 a double keeps fewer significant "
        "bits, so precision is lost");
  }
  if (table_.categoryCount == 0) {
    add(1, CheckRule::UnitBeforeCategory,
        "unit before any category: it belongs to none and is stored with category "
        "number 0");
  }
  const auto index = static_cast<std::size_t>(table_.unitCount - 1);
  unitLines_[index] = lineNumber_;
  // The units of one category are stored one after another.
  for (std::size_t i = index;
       i-- > 0 && table_.units[i].categoryNumber == table_.units[index].categoryNumber;) {
    if (storedName(table_.units[i]) == name) {
      add(nameColumn, CheckRule::DuplicateUnit,
          "unit " + quoted(name) + " has the same name as that in line " +
              decimalText(unitLines_[i]) + ", in the same category");
      break;
    }
  }
}

void LineChecker::checkName(std::string_view text, std::size_t nameStart, std::string_view name,
                            std::size_t lengthInFile) {
  const std::size_t nameColumn = nameStart + 1;
  if (name.empty()) add(nameColumn, CheckRule::EmptyName, "empty name");
  // In "5 12 m" the number is 5 and the stored name is "12 m". The message quotes the text up to
  // nameStart - 1, which leaves out the separating space.
  if (!name.empty() && isDecimalDigit(name.front())) {
    add(nameColumn, CheckRule::DigitName,
        "stored name " + quoted(name) + " begins with a digit: the number, " +
            std::string(text.substr(0, nameStart - 1)) +
            ", ends at the first space, so the digits after it are part of the name");
  }
  if (!name.empty() && isBlank(name.front())) {
    // Must come before the trailing blanks below: offering this fix withdraws lineFixes_.trailing,
    // so that the two do not both edit the name's end.
    addWithStartFix(nameColumn, CheckRule::LeadingBlank,
                    "name begins with " + byteName(name.front()) +
                        ": only the first space after the number separates it");
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would pass
    // for controls. A tab is left to the checks for blanks.
    if (static_cast<unsigned char>(name[i]) < 0x20 && name[i] != '\t') {
      add(nameColumn + i, CheckRule::ControlByte, "name holds the control " + byteName(name[i]));
      break;
    }
  }
  checkDisplayControls(name, nameColumn);
  const std::size_t lastKept = name.find_last_not_of(" \t");
  // A name that is empty or all blanks has no last kept byte and was reported above.
  if (lastKept != std::string_view::npos && lastKept + 1 < name.size()) {
    std::optional<Fix> fix = lineFixes_.trailing;
    if (fix) fix->description = describeFix(*fix);
    add(nameColumn + lastKept + 1, CheckRule::TrailingBlank,
        "stored name " + quoted(name) + " ends in " + byteName(name[lastKept + 1]), std::move(fix));
  }
  // Fewer than MaxNameLength bytes are kept of a name that the end of a
  // long line cuts.
  const std::size_t nameLengthInFile = lengthInFile - nameStart;
  if (nameLengthInFile > name.size()) {
    std::string message = "name is " + decimalText(nameLengthInFile) +
                          " bytes long; only the first " + decimalText(name.size()) +
                          " are stored, " + quoted(name);
    // Given the text from the name on, not the stored name, because the rest of a split character
    // lies beyond the cut.
    if (cutSplitsCharacter(text.substr(nameStart), name.size())) {
      message += ", which cuts a UTF-8 character in two";
    }
    add(nameColumn + name.size(), CheckRule::NameTooLong, message);
  }
}

void LineChecker::checkDisplayControls(std::string_view name, std::size_t nameColumn) {
  for (std::size_t i = 0; i < name.size();) {
    const ShownCharacter shown = showCharacter(name, i);
    // Only a decoded character counts: U+0085 is the bytes C2 85, while a lone byte 0x85 is
    // malformed and not reported here.
    const bool c1 = shown.wellFormed && shown.codePoint >= 0x80 && shown.codePoint <= 0x9F;
    const bool bidirectional = shown.wellFormed && isBidirectionalControl(shown.codePoint);
    if (c1 || bidirectional) {
      // "U+202E", from the escape "<U+202E>".
      const std::string_view code = shown.escape().substr(1, shown.escapeSize - 2);
      add(nameColumn + i, CheckRule::DisplayControl,
          bidirectional ? "name holds the bidirectional control " + std::string(code) +
                              ": it may display other than it is stored"
                        : "name holds the C1 control " + std::string(code));
      return;
    }
    // The step is the length of the whole character, so its later bytes are not examined as
    // characters of their own.
    i += shown.length;
  }
}

void LineChecker::reportEmptyCategory() {
  if (openCategory_.line == 0) return;
  if (table_.unitCount == openCategory_.unitsBefore) {
    // Uses hold() and not add(), because the finding belongs to the category's line and not to the
    // line being checked.
    hold(Finding(openCategory_.line, openCategory_.column, CheckRule::EmptyCategory,
                 "category " + quoted(openCategory_.name) + " has no units", openCategory_.text,
                 openCategory_.textCut));
  }
  // Cleared whether or not a warning was made, so that finish() cannot report the same category
  // again.
  openCategory_ = OpenCategory{};
}

}  // namespace vozavav
