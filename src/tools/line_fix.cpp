#include "line_fix.h"

#include <utility>

#include "definition_format.h"
#include "unit_table.h"

namespace vozavav {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isDefinition(const DefinitionLine& line) {
  return line.kind == LineKind::Category || line.kind == LineKind::Unit;
}

// How many blanks end the name of the definition line `line`, read whole,
// when its whole name is stored; 0 when the name is cut, since the blanks
// before the cut may have been meant to stand between words.
std::size_t trailingBlanksOfWholeName(std::string_view line) {
  const std::string_view name = line.substr(line.find(' ') + 1);
  if (name.size() > MaxNameLength) return 0;
  std::size_t blanks = 0;
  while (blanks < name.size() && isBlank(name[name.size() - 1 - blanks])) ++blanks;
  return blanks;
}

// The fix made of `edits` to `text`, if the line they make is a definition.
std::optional<Fix> fixOf(std::string_view text, std::vector<LineEdit> edits) {
  const std::string fixed = applyLineEdits(text, edits);
  const DefinitionLine line = classifyLine(fixed);
  if (!isDefinition(line)) return std::nullopt;
  Fix fix;
  fix.edits = std::move(edits);
  fix.stores = StoredDefinition{line.kind, std::string(line.name)};
  return fix;
}

// The fix that deletes the blanks at the end of the whole stored name of the
// definition line `text`, if it is one and they stand there.
std::optional<Fix> trailingBlanksFix(std::string_view text) {
  if (!isDefinition(classifyLine(text))) return std::nullopt;
  const std::size_t blanks = trailingBlanksOfWholeName(text);
  if (blanks == 0) return std::nullopt;
  return fixOf(text, {{text.size() - blanks, blanks, "", EditPurpose::DeleteBlanksAfterName}});
}

// The edits of what comes before the first digit of a line, and where that
// digit would stand.
struct NumberStart {
  std::vector<LineEdit> edits;
  std::size_t digit = 0;  // in `text`, or its size
};

// What comes before the first digit of `text`: a byte order mark (in the
// first line), blanks, a '+' and a point. A '-' has no fix: a negative
// factor was not meant by mistake.
NumberStart editsBeforeNumber(std::string_view text, bool firstLine) {
  std::vector<LineEdit> edits;
  std::size_t at = 0;
  if (firstLine && text.substr(0, ByteOrderMark.size()) == ByteOrderMark) {
    edits.push_back({0, ByteOrderMark.size(), "", EditPurpose::DeleteByteOrderMark});
    at = ByteOrderMark.size();
  }
  std::size_t digit = at;
  while (digit < text.size() && isBlank(text[digit])) ++digit;
  if (digit > at) edits.push_back({at, digit - at, "", EditPurpose::DeleteBlanksBeforeNumber});
  if (digit < text.size() && text[digit] == '+') {
    edits.push_back({digit, 1, "", EditPurpose::DeletePlusSign});
    ++digit;
  }
  if (digit < text.size() && text[digit] == '.') {
    edits.push_back({digit, 0, "0", EditPurpose::WriteZeroBeforePoint});
    ++digit;
  }
  return NumberStart{std::move(edits), digit};
}

// Between the number, whose first digit is text[digit], and the name: one
// space, where a tab or more than one blank stands before a name.
std::optional<LineEdit> editBeforeName(std::string_view text, std::size_t digit) {
  const std::size_t blank = text.find_first_of(" \t", digit);
  if (blank == std::string_view::npos) return std::nullopt;
  if (text[blank] != '\t' && !(blank + 1 < text.size() && isBlank(text[blank + 1]))) {
    return std::nullopt;
  }
  const std::size_t name = text.find_first_not_of(" \t", blank);
  if (name == std::string_view::npos) return std::nullopt;
  return LineEdit{blank, name - blank, " ", EditPurpose::OneSpaceBeforeName};
}

// The deletion of the blanks that would end the name once `edits` are made
// to `text`, which all lie before the name's last byte.
std::optional<LineEdit> blanksEndingFixedName(std::string_view text,
                                              const std::vector<LineEdit>& edits) {
  const std::string fixed = applyLineEdits(text, edits);
  if (!isDefinition(classifyLine(fixed))) return std::nullopt;
  const std::size_t blanks = trailingBlanksOfWholeName(fixed);
  if (blanks == 0) return std::nullopt;
  return LineEdit{text.size() - blanks, blanks, "", EditPurpose::DeleteBlanksAfterName};
}

}  // namespace

std::string applyLineEdits(std::string_view text, const std::vector<LineEdit>& edits) {
  std::string fixed;
  std::size_t kept = 0;
  for (const LineEdit& edit : edits) {
    fixed.append(text.substr(kept, edit.offset - kept));
    fixed += edit.replacement;
    kept = edit.offset + edit.length;
  }
  if (kept < text.size()) fixed.append(text.substr(kept));
  return fixed;
}

LineFixes planLineFixes(std::string_view text, bool firstLine, bool deleteTrailingBlanks) {
  LineFixes fixes;
  fixes.trailing = trailingBlanksFix(text);
  NumberStart start = editsBeforeNumber(text, firstLine);
  if (!beginsDefinition(text.substr(start.digit))) return fixes;
  if (std::optional<LineEdit> edit = editBeforeName(text, start.digit)) {
    start.edits.push_back(std::move(*edit));
  }
  if (start.edits.empty()) return fixes;
  if (deleteTrailingBlanks) {
    if (std::optional<LineEdit> edit = blanksEndingFixedName(text, start.edits)) {
      start.edits.push_back(std::move(*edit));
    }
  }
  fixes.start = fixOf(text, std::move(start.edits));
  return fixes;
}

}  // namespace vozavav
