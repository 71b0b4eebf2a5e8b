#include "definition_line.h"

#include "definition_format.h"
#include "fixed_text.h"

namespace vozavav {
namespace {

// Where the number field of `line` ends: at its first space, which
// separates the name; npos when it has none, and the field is the whole line.
std::size_t numberFieldEnd(std::string_view line) { return line.find(' '); }

LineFault faultOf(NumberStatus status) {
  switch (status) {
    case NumberStatus::Ok: break;
    case NumberStatus::UnexpectedByte: return LineFault::UnexpectedByte;
    case NumberStatus::MissingDigits: return LineFault::MissingDigits;
    case NumberStatus::ExponentOutOfRange: return LineFault::ExponentOutOfRange;
    case NumberStatus::Overflow: return LineFault::Overflow;
  }
  return LineFault::None;
}

DefinitionLine wrongLine(LineFault fault, std::size_t position) {
  DefinitionLine result;
  result.kind = LineKind::Wrong;
  result.fault = fault;
  result.faultPosition = position;
  return result;
}

}  // namespace

DefinitionLine classifyLine(std::string_view line) {
  DefinitionLine result;
  if (!beginsDefinition(line)) return result;

  // Without a space the whole line is read as the number field: a byte that
  // breaks the syntax is the better answer, and any other field, even a value
  // out of range, just lacks its space. In the converter, parseNumberField is
  // called from this one place (it never calls describeNumberOfLine), which lets
  // the compiler inline it.
  const std::size_t separator = numberFieldEnd(line);
  const NumberField number = parseNumberField(sliceOf(line, 0, separator));
  if (separator == std::string_view::npos) {
    return number.status == NumberStatus::UnexpectedByte
               ? wrongLine(LineFault::UnexpectedByte, number.faultPosition)
               : wrongLine(LineFault::NoSpace, line.size());
  }
  if (number.status != NumberStatus::Ok)
    return wrongLine(faultOf(number.status), number.faultPosition);
  result.name = sliceOf(line, separator + 1, MaxNameLength);
  result.factor = number.value;
  result.kind = number.value == 0.0 ? LineKind::Category : LineKind::Unit;
  return result;
}

NumberFieldParts describeNumberOfLine(std::string_view line) {
  return describeNumberField(sliceOf(line, 0, numberFieldEnd(line)));
}

TableLimit storeDefinition(UnitTable& table, const DefinitionLine& line) {
  switch (line.kind) {
    case LineKind::Ignored:
    case LineKind::Wrong: break;
    case LineKind::Category:
      if (!table.addCategory(line.name)) return TableLimit::Categories;
      break;
    case LineKind::Unit:
      if (!table.addUnit(line.name, line.factor)) return TableLimit::Units;
      break;
  }
  return TableLimit::None;
}

}  // namespace vozavav
