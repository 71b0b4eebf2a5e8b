// The fixes that vozavav-check offers: the changes that make a definition
// line what its author evidently meant, where nothing else can have been
// meant, and what the converter then stores.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "definition_line.h"

namespace vozavav {

// The UTF-8 byte order mark, U+FEFF, that some editors write first.
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// What one change of a fix does, for its description.
enum class EditPurpose {
  DeleteByteOrderMark,
  DeleteBlanksBeforeNumber,
  DeletePlusSign,
  WriteZeroBeforePoint,
  OneSpaceBeforeName,
  DeleteBlanksAfterName,
  WriteLineFeed,
};

// One change of a fix, in its finding's line: the `length` bytes at `offset`
// (from 0, in the line as it stands in the file, its line end after its last
// byte) give way to `replacement`.
struct LineEdit {
  std::size_t offset = 0;
  std::size_t length = 0;
  std::string replacement;
  EditPurpose purpose = EditPurpose::DeleteBlanksAfterName;

  friend bool operator==(const LineEdit& a, const LineEdit& b) {
    return a.offset == b.offset && a.length == b.length && a.replacement == b.replacement &&
           a.purpose == b.purpose;
  }
};

// What a fixed line stores.
struct StoredDefinition {
  LineKind kind = LineKind::Unit;  // Category or Unit
  std::string name;                // as stored: at most MaxNameLength bytes
};

// The changes that fix one finding, all in its line, in the order of their
// offsets and none overlapping; and what the line then stores, unless the
// fix leaves that as it was (a line end).
struct Fix {
  std::vector<LineEdit> edits;
  std::optional<StoredDefinition> stores;
  std::string description;  // says what the edits do, and what is then stored
};

// `text` with `edits` made, which lie within it, in order and apart.
std::string applyLineEdits(std::string_view text, const std::vector<LineEdit>& edits);

// What the converter stores from a whole file: how many categories and
// units. A fix that makes a definition of a line that was none is offered
// only while the table has room for it, so that no line after it is pushed
// past a limit; knowing these first tells how much room there is.
struct StoredTotals {
  int categoryCount = 0;
  int unitCount = 0;
};

// The fixes of a line's content.
struct LineFixes {
  // What makes the line the definition it was meant to be, for the finding
  // at its start: a byte order mark before it, blanks, a '+' or a point
  // before its first digit, a tab or a run of blanks between its number and
  // its name. Also deletes the blanks that would then end the stored name,
  // unless the caller leaves them.
  std::optional<Fix> start;
  // What deletes the blanks at the end of the stored name of a definition
  // line whose whole name is stored, for the finding that the stored name
  // ends in blanks, where `start` is not made: a line gets one fix of its
  // content, so that what each fix says the line stores is what it stores.
  std::optional<Fix> trailing;
};

// The fixes of the definition line `text`, read whole (at most
// MaxLineLength bytes, without its line end). `firstLine` tells that it is
// the file's first, where a byte order mark may stand; with
// `deleteTrailingBlanks` false, the start fix leaves the blanks at the end
// of the name as they are. The descriptions are left for the caller to
// write. A fix is given only when the line it makes is a definition, and
// then it leaves nothing on the line that a fix could take.
LineFixes planLineFixes(std::string_view text, bool firstLine, bool deleteTrailingBlanks);

}  // namespace vozavav
