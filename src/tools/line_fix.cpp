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
  if (isDefinition(classifyLine(text))) {
    if (const std::size_t blanks = trailingBlanksOfWholeName(text); blanks > 0) {
      fixes.trailing =
          fixOf(text, {{text.size() - blanks, blanks, "", EditPurpose::DeleteBlanksAfterName}});
    }
  }

  // What comes before the first digit: a byte order mark, blanks, a '+' and
  // a point. A '-' has no fix: a negative factor was not meant by mistake.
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
  if (!beginsDefinition(text.substr(digit))) return fixes;

  // Between the number and the name: one space, where a tab or more than one
  // blank stands before a name.
  const std::size_t blank = text.find_first_of(" \t", digit);
  if (blank != std::string_view::npos &&
      (text[blank] == '\t' || (blank + 1 < text.size() && isBlank(text[blank + 1])))) {
    const std::size_t name = text.find_first_not_of(" \t", blank);
    if (name != std::string_view::npos) {
      edits.push_back({blank, name - blank, " ", EditPurpose::OneSpaceBeforeName});
    }
  }
  if (edits.empty()) return fixes;

  // The blanks that would end the name once the line is fixed. The edits
  // above all lie before the name's last byte.
  if (deleteTrailingBlanks) {
    const std::string fixed = applyLineEdits(text, edits);
    if (isDefinition(classifyLine(fixed))) {
      if (const std::size_t blanks = trailingBlanksOfWholeName(fixed); blanks > 0) {
        edits.push_back({text.size() - blanks, blanks, "", EditPurpose::DeleteBlanksAfterName});
      }
    }
  }
  fixes.start = fixOf(text, std::move(edits));
  return fixes;
}

}  // namespace vozavav
