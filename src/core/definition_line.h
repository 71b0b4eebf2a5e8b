// One line of the definition file: classifying it as ignored, wrong, a
// category or a unit, and storing it in the unit table. Nothing here reads.
#pragma once

#include <cstddef>
#include <string_view>

#include "number_field.h"
#include "unit_table.h"

namespace vozavav {

enum class LineKind { Ignored, Wrong, Category, Unit };

// Why a Wrong line is wrong, and where (DefinitionLine::faultPosition).
enum class LineFault {
  None,                // the line is not Wrong
  NoSpace,             // every byte fits the number syntax, but no space follows:
                       // one past the end of the line
  UnexpectedByte,      // the first byte that breaks the number syntax: a comma,
                       // a second point, a tab, a letter
  MissingDigits,       // the number stops too soon ("1e", "1e+", "1e$"): the space
  ExponentOutOfRange,  // the exponent letter
  Overflow,            // too large for a double: the line's first byte
};

struct DefinitionLine {
  LineKind kind = LineKind::Ignored;
  LineFault fault = LineFault::None;
  std::size_t faultPosition = 0;  // where the fault lies, counting from 0; 0 unless Wrong
  double factor = 0.0;            // +0.0 for a Category, the non-zero value for a Unit
  std::string_view name;          // at most MaxNameLength bytes of the classified line
};

// Classifies one line. A line that is empty or does not begin with a decimal
// digit is Ignored. Otherwise the bytes before the first space are the number
// field and the bytes after it the name, cut to MaxNameLength; a line with no
// space or an invalid number field is Wrong, a number whose double is 0.0
// makes a Category, and any other a Unit with that factor. The returned name
// views into `line`. A Wrong line's fault is found by reading the number's
// syntax first, from the line's start, and its value only after: a line
// without a space that breaks the syntax on the way has that byte as its
// fault, and one without a space whose bytes all fit has NoSpace, whatever
// its value.
DefinitionLine classifyLine(std::string_view line);

// The number field of a line that begins with a digit, as classifyLine()
// reads it (the bytes before the first space, or the whole line when it has
// none), described (describeNumberField()): its parts and its status tell
// in the syntax's own terms what classifyLine() found. A Wrong line's fault
// other than NoSpace is the field's, at the same position. For telling
// about a line; the converter never asks for it.
NumberFieldParts describeNumberOfLine(std::string_view line);

// Which limit kept a line out of the table.
enum class TableLimit { None, Categories, Units };

// Stores a Category or Unit line in `table` as the converter does: a unit
// goes into the latest category. Returns the limit that kept the line out,
// with nothing stored; None when it was stored, and for Ignored and Wrong
// lines, which store nothing.
TableLimit storeDefinition(UnitTable& table, const DefinitionLine& line);

}  // namespace vozavav
