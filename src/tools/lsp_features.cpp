/*
 * Builds the JSON that answers the editor about one document: diagnostics, code actions, hover
 * text and symbols. The public functions take findings and records from the document's check and
 * outline, and use a LineWalker over its text to turn byte offsets into protocol positions in the
 * encoding passed in. Edits that fix a whole file come from a fresh run of the checker, because
 * the kept findings stop at MaxDiagnostics. The references to a check or outline point into the
 * document, so its text must not change while an answer is being built.
 */
#include "lsp_features.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "check_directive.h"
#include "check_rules.h"
#include "decimal_text.h"
#include "definition_patch.h"
#include "number_field.h"
#include "tool_command.h"
#include "unit_table.h"

namespace vozavav {
namespace {

// Past this many edits, fixing a whole file is one edit of the bytes from the
// first change to the last.
constexpr std::size_t MaxTextEdits = 10000;

Json positionJson(const TextPosition& position) {
  return Json{{"line", position.line}, {"character", position.character}};
}

// The start is converted in a statement of its own, so the walker is asked for the two offsets in
// text order.
Json rangeJson(LineWalker& lines, std::size_t start, std::size_t end, PositionEncoding encoding) {
  const TextPosition from = lines.positionOf(start, encoding);
  return Json{{"start", positionJson(from)},
              {"end", positionJson(lines.positionOf(end, encoding))}};
}

// Where a finding's range lies in the text, in bytes.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
};

// The span of `finding` in the text that `lines` walks, of `size` bytes: from
// its line and column to the end of the line.
Span spanOf(LineWalker& lines, std::size_t size, const Finding& finding) {
  // Findings count lines from 1 and the walker from 0.
  const std::optional<std::size_t> lineStart =
      lines.lineStart(static_cast<std::size_t>(finding.line - 1));
  // With no such line the span is empty and stands at the end of the text, which still converts to
  // a position.
  if (!lineStart) return {size, size};
  // Columns count from 1: a line that starts at byte 20 and a finding in column 5 give byte 24.
  const std::size_t start = std::min(*lineStart + finding.column - 1, size);
  // A column past the line's end would put the end before the start; the larger of the two makes
  // that an empty span instead.
  return {start, std::max(start, lines.lineEnd(*lineStart))};
}

Json diagnosticOf(LineWalker& lines, std::size_t size, const Finding& finding, bool strict,
                  PositionEncoding encoding) {
  const Span span = spanOf(lines, size, finding);
  // Strict mode reports warnings as errors too. The numbers 1 and 2 below are the protocol's codes
  // for Error and Warning.
  const bool error = strict || finding.severity == Severity::Error;
  return Json{{"range", rangeJson(lines, span.start, span.end, encoding)},
              {"severity", error ? 1 : 2},
              {"code", std::string(describeRule(finding.rule).name)},
              {"source", "vozavav-check"},
              {"message", finding.message}};
}

// The text edits of `edits`, those of line `line` (from 1) of the text that
// `lines` walks, appended to `out`.
void appendTextEdits(LineWalker& lines, long long line, const std::vector<LineEdit>& edits,
                     PositionEncoding encoding, Json& out) {
  const std::optional<std::size_t> lineStart = lines.lineStart(static_cast<std::size_t>(line - 1));
  if (!lineStart) return;
  for (const LineEdit& edit : edits) {
    // Edit offsets count from the line's start in the unchanged text. They are not shifted by the
    // edits before them, since the protocol reads all ranges of one edit list against the text as
    // it was.
    const std::size_t start = *lineStart + edit.offset;
    out.push_back(Json{{"range", rangeJson(lines, start, start + edit.length, encoding)},
                       {"newText", edit.replacement}});
  }
}

Json workspaceEdit(const std::string& uri, Json edits) {
  return Json{{"changes", Json{{uri, std::move(edits)}}}};
}

// The one edit that turns `text` into `fixed`: the bytes between what they
// share at the start and at the end.
Json wholeEdit(LineWalker& lines, std::string_view text, std::string_view fixed,
               PositionEncoding encoding) {
  std::size_t head = 0;
  while (head < text.size() && head < fixed.size() && text[head] == fixed[head]) ++head;
  std::size_t tail = 0;
  // The tail may not reach into the head, or shared bytes would be counted twice. For "aa" turned
  // into "a" the head is 1 and the fixed text has 0 bytes left, so the tail stays 0 and the edit
  // deletes byte 1. Without this limit the length of the new text below would wrap around.
  while (tail < text.size() - head && tail < fixed.size() - head &&
         text[text.size() - 1 - tail] == fixed[fixed.size() - 1 - tail]) {
    ++tail;
  }
  return Json::array(
      {Json{{"range", rangeJson(lines, head, text.size() - tail, encoding)},
            {"newText", std::string(fixed.substr(head, fixed.size() - head - tail))}}});
}

// The edits that make every fix of `document`, or of its findings of `rule`
// alone, from a check of its current text. Null when there is nothing to fix.
Json fixAllEdits(Document& document, std::optional<CheckRule> rule, const LspSettings& settings,
                 PositionEncoding encoding) {
  // Runs the checker again rather than reading the document's kept findings, so that fixes past
  // the first MaxDiagnostics findings are collected as well.
  FixCollector fixes;
  checkDefinitionBytes(
      document.text(),
      [&](const Finding& finding) {
        if (!rule || finding.rule == *rule) fixes.add(finding);
      },
      settings.check);
  // A null result tells the caller to offer no action; an empty edit list would show one that does
  // nothing.
  if (fixes.empty()) return nullptr;
  const std::vector<LineEdits>& lines = fixes.lines();
  const std::optional<std::string> fixed = applyFixes(document.text(), lines);
  if (!fixed) return nullptr;  // cannot be: the fixes are of this very text
  LineWalker walker(document.text());
  std::size_t count = 0;
  for (const LineEdits& line : lines) count += line.edits.size();
  // Exactly MaxTextEdits edits are still sent one by one; one more switches to the single edit.
  if (count > MaxTextEdits) return wholeEdit(walker, document.text(), *fixed, encoding);
  Json edits = Json::array();
  for (const LineEdits& line : lines)
    appendTextEdits(walker, line.line, line.edits, encoding, edits);
  return edits;
}

// Whether an action of `kind` is among those `only` asks for.
bool kindWanted(std::string_view kind, const std::vector<std::string>& only) {
  // An empty list means that the editor set no filter.
  if (only.empty()) return true;
  return std::any_of(only.begin(), only.end(), [kind](const std::string& wanted) {
    // Kinds are hierarchical, with a point between levels. A wanted "source.fixAll" takes in
    // "source.fixAll.vozavav", because a point follows the shared 13 bytes, while "source.fix"
    // does not, because an 'A' follows its 10.
    return kind == wanted ||
           (kind.size() > wanted.size() && kind.substr(0, wanted.size()) == wanted &&
            kind[wanted.size()] == '.');
  });
}

constexpr std::string_view QuickFix = "quickfix";
constexpr std::string_view FixAll = "source.fixAll.vozavav";

// A name for a message, in double quotes, as VisibleText shows it.
std::string quotedName(std::string_view name) { return "\"" + visibleText(name) + "\""; }

// A number's significant digits, without the zeros before or after them, and
// the power of ten of the first; no digits for zero.
struct SignificantDigits {
  std::string digits;
  long long leadingPower = 0;
};

// Brings differently written numbers to one form, so that comparing digits and power compares
// values. For 0.0254 the joined digits are "00254" with power 0; dropping two zeros in front
// leaves "254" and power -2, that is 2.54e-2.
SignificantDigits significantDigits(std::string_view integer, std::string_view fraction,
                                    long long exponent) {
  SignificantDigits number;
  number.digits = std::string(integer) + std::string(fraction);
  number.leadingPower = exponent + static_cast<long long>(integer.size()) - 1;
  const std::size_t first = number.digits.find_first_not_of('0');
  // Zero, however many zeros it is written with, gives no digits and power 0, so all spellings of
  // it compare equal.
  if (first == std::string::npos) return {};
  number.digits.erase(0, first);
  number.leadingPower -= static_cast<long long>(first);
  // A digit other than zero is known to exist here, so the search succeeds. Zeros at the end go
  // without changing the power: "2500" becomes "25", still with power 3.
  number.digits.erase(number.digits.find_last_not_of('0') + 1);
  return number;
}

// The significant digits of a number as Decimal writes a double: "0.0254",
// "1e+22", "5e-324".
SignificantDigits significantDigitsOf(std::string_view shortest) {
  const std::size_t e = shortest.find('e');
  long long exponent = 0;
  if (e != std::string_view::npos) {
    // At least one character must follow the 'e', since its first is read without a check. The
    // sign is skipped and applied after the loop: "e-324" adds up to 324 and then becomes -324.
    const std::string_view power = shortest.substr(e + 1);
    const bool negative = power.front() == '-';
    for (const char c : power.substr(power.front() == '-' || power.front() == '+' ? 1 : 0)) {
      exponent = exponent * 10 + (c - '0');
    }
    if (negative) exponent = -exponent;
    shortest = shortest.substr(0, e);
  }
  const std::size_t point = shortest.find('.');
  if (point == std::string_view::npos) return significantDigits(shortest, {}, exponent);
  return significantDigits(shortest.substr(0, point), shortest.substr(point + 1), exponent);
}

// "1st", "2nd", "3rd", "4th", "11th", "21st".
std::string ordinal(std::size_t number) {
  const std::size_t last = number % 10;
  // The tens digit decides before the last one does: 111 gives 11 / 10 = 1 and so "111th", while
  // 121 gives 2 and ends in "st".
  const bool teen = number % 100 / 10 == 1;
  const char* suffix = teen || last == 0 || last > 3 ? "th"
                       : last == 1                   ? "st"
                       : last == 2                   ? "nd"
                                                     : "rd";
  return decimalText(number) + suffix;
}

// What `record`'s factor is as stored, and where that differs from the text.
std::string factorLine(const StoredRecord& record) {
  const std::string shortest = decimalText(record.factor);
  std::string line =
      "factor: " + shortest + " (the shortest decimal that reads back as the stored double)";
  // The number is parsed again from the record's text, since the stored factor no longer shows
  // which digits were written.
  const NumberField written = parseNumberField(record.numberText);
  const SignificantDigits text = significantDigits(
      written.integerDigits, written.fractionDigits,
      written.exponent.letter == std::string_view::npos ? 0 : written.exponent.value);
  const SignificantDigits stored = significantDigitsOf(shortest);
  // Compares values and not spellings: "25.40" and "2.54e1" both reduce to "254" with power 1, as
  // does a stored 25.4, and so count as written.
  if (text.digits == stored.digits && text.leadingPower == stored.leadingPower) {
    return line + ", as written";
  }
  std::size_t digit = 0;  // the first that differs, from 0
  // When the powers differ, or one of the numbers is zero, the digits do not line up; the index
  // then stays 0 and the text names the 1st digit.
  if (text.leadingPower == stored.leadingPower && !text.digits.empty() && !stored.digits.empty()) {
    // Digits past the end read as '0', so numbers of different length can be compared: "12345"
    // against "1234" first differs at index 4, reported as the 5th. The loop ends because the two
    // strings are unequal and neither ends in a zero.
    const auto at = [](const std::string& digits, std::size_t i) {
      return i < digits.size() ? digits[i] : '0';
    };
    while (at(text.digits, digit) == at(stored.digits, digit)) ++digit;
  }
  return line + "\nwritten " + record.numberText + ", which differs from it from its " +
         ordinal(digit + 1) + " significant digit on";
}

// What the table file holds from `record`, of the table `outline`.
std::string recordText(const StoredRecord& record, const DefinitionOutline& outline) {
  const bool category = record.kind == LineKind::Category;
  const int records = outline.categoryCount + outline.unitCount;
  // Record numbers count from 1 over categories and units together, so the first record stands at
  // byte 0 and the next one RecordSize bytes on.
  std::string text = std::string(category ? "category " : "unit ") + quotedName(record.name) +
                     ": record " + decimalText(record.recordNumber) + " of " +
                     decimalText(records) + " in vara.uni, at byte " +
                     decimalText((record.recordNumber - 1) * static_cast<long long>(RecordSize));
  text += "\nname: " + quotedName(record.name) + " (" + decimalText(record.name.size()) + " bytes)";
  // The stored name is taken as the front part of the name in the line; what follows its length is
  // shown as the part lost.
  if (record.nameInLine.size() > record.name.size()) {
    text += ", cut at " + decimalText(MaxNameLength) + " bytes: " +
            quotedName(std::string_view(record.nameInLine).substr(record.name.size())) + " is lost";
  }
  text += "\ncategory number: " + decimalText(record.categoryNumber);
  if (category) {
    text += " (every category's)";
  } else if (record.categoryNumber == 0) {
    text += " (no category comes before it)";
  } else {
    // A category number is the category's place among the categories alone, from 1, so the loop
    // counts those and skips units. Number 3 stops at the third category record, whose name and
    // line are shown.
    int seen = 0;
    for (const StoredRecord& other : outline.records) {
      if (other.kind == LineKind::Category && ++seen == record.categoryNumber) {
        text += " (" + quotedName(other.name) + ", line " + decimalText(other.line) + ")";
        break;
      }
    }
  }
  return text + "\n" + factorLine(record);
}

Json symbolOf(LineWalker& lines, std::size_t size, const StoredRecord& record,
              PositionEncoding encoding) {
  const std::optional<std::size_t> lineStart =
      lines.lineStart(static_cast<std::size_t>(record.line - 1));
  // A line that the text does not have puts both ranges at the end of the text.
  const std::size_t start = lineStart.value_or(size);
  const std::size_t end = lines.lineEnd(start);
  // Both ends of the name are held to the line's end, because the protocol requires selectionRange
  // to lie within range.
  const std::size_t nameStart = std::min(start + record.nameColumn - 1, end);
  // Measured by the name as the line has it, so a name that is cut when stored is still selected
  // whole.
  const std::size_t nameEnd = std::min(nameStart + record.nameInLine.size(), end);
  const bool category = record.kind == LineKind::Category;
  const std::string name = visibleText(record.name);
  // The protocol does not allow an empty symbol name, so a placeholder stands in for it.
  return Json{{"name", name.empty() ? "(empty name)" : name},
              {"detail", category ? "category" : "factor " + decimalText(record.factor)},
              {"kind", category ? 10 : 22},  // Enum, EnumMember
              {"range", rangeJson(lines, start, end, encoding)},
              {"selectionRange", rangeJson(lines, nameStart, nameEnd, encoding)}};
}

// For each warning of `check` on the lines `firstLine` to `lastLine` (from
// 0), one for each rule and line, a "quickfix" that silences it with the
// ignore directive above its line, appended to `actions`.
void appendIgnoreActions(Document& document, LineWalker& lines, const std::string& uri,
                         const DocumentCheck& check, std::size_t firstLine, std::size_t lastLine,
                         const LspSettings& settings, PositionEncoding encoding, Json& actions) {
  // Two findings of one rule on one line would be silenced by the same directive, so the pair of
  // line and rule is offered once.
  std::set<std::pair<long long, CheckRule>> offered;
  for (const Finding& finding : check.findings) {
    const auto line = static_cast<std::size_t>(finding.line - 1);
    // The insertion into the set comes last in the condition, so errors and findings on other
    // lines are left out before they are recorded.
    if (finding.severity != Severity::Warning || line < firstLine || line > lastLine ||
        !offered.insert({finding.line, finding.rule}).second) {
      continue;
    }
    const std::optional<TextInsertion> insertion =
        ignoreOnLine(document.text(), finding.line, finding.rule);
    if (!insertion) continue;
    const std::string name(describeRule(finding.rule).name);
    // The range starts and ends at the insertion's offset, so the edit adds the directive and
    // replaces nothing.
    actions.push_back(Json{
        {"title", "Ignore " + name + " on this line"},
        {"kind", QuickFix},
        {"diagnostics", Json::array({diagnosticOf(lines, document.text().size(), finding,
                                                  settings.strict, encoding)})},
        {"edit",
         workspaceEdit(uri, Json::array({Json{{"range", rangeJson(lines, insertion->offset,
                                                                  insertion->offset, encoding)},
                                              {"newText", insertion->text}}}))}});
  }
}

}  // namespace

Json diagnosticsOf(Document& document, const LspSettings& settings, PositionEncoding encoding) {
  // Uses the findings kept for this text if there are some, so at most MaxDiagnostics are
  // reported.
  const DocumentCheck& check = document.check(settings.check);
  LineWalker lines(document.text());
  Json diagnostics = Json::array();
  for (const Finding& finding : check.findings) {
    diagnostics.push_back(
        diagnosticOf(lines, document.text().size(), finding, settings.strict, encoding));
  }
  return diagnostics;
}

Json codeActionsOf(Document& document, const std::string& uri, std::size_t firstLine,
                   std::size_t lastLine, const std::vector<std::string>& only,
                   const LspSettings& settings, PositionEncoding encoding) {
  const DocumentCheck& check = document.check(settings.check);
  LineWalker lines(document.text());
  Json actions = Json::array();
  // Filled only by findings in the asked lines and when quick fixes are wanted; otherwise it stays
  // empty and the loop over it below offers nothing. As a set it gives one action for a rule,
  // however many of its findings were met.
  std::set<CheckRule> rules;  // of the fixes offered
  // When findings were cut, one of those not kept may have a fix, so fixing everything is tried
  // even if none of the kept ones has. The null check below then drops the action if nothing was
  // found.
  bool anyFix = check.cut;
  for (const Finding& finding : check.findings) {
    if (!finding.fix) continue;
    // Set before the line filter, because the action that fixes everything covers the file and not
    // just the selected lines.
    anyFix = true;
    const auto line = static_cast<std::size_t>(finding.line - 1);
    if (line < firstLine || line > lastLine || !kindWanted(QuickFix, only)) continue;
    Json edits = Json::array();
    appendTextEdits(lines, finding.line, finding.fix->edits, encoding, edits);
    actions.push_back(
        Json{{"title", finding.fix->description},
             {"kind", QuickFix},
             {"isPreferred", true},
             {"diagnostics", Json::array({diagnosticOf(lines, document.text().size(), finding,
                                                       settings.strict, encoding)})},
             {"edit", workspaceEdit(uri, std::move(edits))}});
    rules.insert(finding.rule);
  }
  if (kindWanted(QuickFix, only)) {
    appendIgnoreActions(document, lines, uri, check, firstLine, lastLine, settings, encoding,
                        actions);
  }
  // Runs the checker over the whole text once for each rule, so the cost grows with the number of
  // different rules fixed in the selection.
  for (const CheckRule rule : rules) {
    Json edits = fixAllEdits(document, rule, settings, encoding);
    if (edits.is_null()) continue;
    actions.push_back(
        Json{{"title", "Fix every " + std::string(describeRule(rule).name) + " in this file"},
             {"kind", QuickFix},
             {"edit", workspaceEdit(uri, std::move(edits))}});
  }
  // Tested against its own kind: a request for quick fixes alone does not get this action, and one
  // for "source.fixAll" gets this one without the quick fixes.
  if (anyFix && kindWanted(FixAll, only)) {
    Json edits = fixAllEdits(document, std::nullopt, settings, encoding);
    if (!edits.is_null()) {
      actions.push_back(Json{{"title", "Fix everything vozavav-check can fix in this file"},
                             {"kind", FixAll},
                             {"edit", workspaceEdit(uri, std::move(edits))}});
    }
  }
  return actions;
}

Json hoverOf(Document& document, TextPosition position, const LspSettings& settings,
             PositionEncoding encoding) {
  LineWalker lines(document.text());
  const std::optional<std::size_t> offset = lines.offsetOf(position, encoding);
  if (!offset) return nullptr;
  std::vector<std::string> parts;
  const DefinitionOutline& outline = document.outline();
  for (const StoredRecord& record : outline.records) {
    // Protocol lines count from 0 and records from 1, hence the added 1. The character is not
    // looked at, so the record shows wherever on its line the pointer is.
    if (record.line == static_cast<long long>(position.line) + 1) {
      parts.push_back(recordText(record, outline));
    }
  }
  const DocumentCheck& check = document.check(settings.check);
  for (const Finding& finding : check.findings) {
    if (finding.line != static_cast<long long>(position.line) + 1) continue;
    const Span span = spanOf(lines, document.text().size(), finding);
    // Both ends count as inside, so a finding with an empty span, such as one at the line's end,
    // can still be hovered.
    if (*offset < span.start || *offset > span.end) continue;
    const RuleDescription& rule = describeRule(finding.rule);
    parts.push_back(std::string(rule.name) + ": " + std::string(rule.description));
  }
  // Null, rather than empty contents, is the protocol's answer for nothing to show.
  if (parts.empty()) return nullptr;
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "\n\n") + part;
  return Json{{"contents", Json{{"kind", "plaintext"}, {"value", text}}}};
}

Json symbolsOf(Document& document, PositionEncoding encoding) {
  LineWalker lines(document.text());
  Json symbols = Json::array();
  const std::size_t size = document.text().size();
  // Points into the symbols array, where a push could move the elements. It stays valid because,
  // once it is set, the array grows only by a further category, and the pointer is then taken
  // anew.
  Json* category = nullptr;  // the latest, which takes the units after it
  for (const StoredRecord& record : document.outline().records) {
    Json symbol = symbolOf(lines, size, record, encoding);
    if (record.kind == LineKind::Category) {
      // Made even for a category without units, so that the units after it have an array to go
      // into.
      symbol["children"] = Json::array();
      symbols.push_back(std::move(symbol));
      category = &symbols.back();
    } else if (category != nullptr) {
      (*category)["children"].push_back(std::move(symbol));
    } else {
      // Units before the first category have no parent and stand at the top level.
      symbols.push_back(std::move(symbol));
    }
  }
  return symbols;
}

}  // namespace vozavav
