#include "table_dump.h"

#include "decimal.h"
#include "decimal_text.h"
#include "visible_text.h"

namespace vozavav {
namespace {

void appendLine(std::string& text, std::string_view number, const UnitRecord& record,
                NameBytes names) {
  text += number;
  text += ' ';
  const std::string_view name(record.name.data(), record.nameLength);
  if (names == NameBytes::Visible) {
    appendVisibleText(text, name);
  } else {
    text += name;
  }
  text += "\r\n";
}

}  // namespace

std::string dumpUnitTable(const UnitTable& table, NameBytes names) {
  // Comment lines must not begin with a digit, or they would be read as
  // definitions.
  std::string text =
      "; Unit definitions for vozavav, recovered from a unit table by vozavav-dump.\r\n"
      "; Categories: " +
      decimalText(table.categoryCount) + ", units: " + decimalText(table.unitCount) + ".\r\n";

  // Units are stored in the order of their category numbers, those before
  // any category (number 0) first, so one pass places each after its
  // category line.
  int unit = 0;
  for (int category = 0; category <= table.categoryCount; ++category) {
    if (category > 0)
      appendLine(text, "0", table.categories[static_cast<std::size_t>(category - 1)], names);
    for (; unit < table.unitCount &&
           table.units[static_cast<std::size_t>(unit)].categoryNumber == category;
         ++unit) {
      const UnitRecord& record = table.units[static_cast<std::size_t>(unit)];
      // For a factor finite and above zero, the shortest form has no sign,
      // no leading or trailing point and no "inf" or "nan": it is in the
      // syntax of the number field.
      appendLine(text, Decimal(record.factor()), record, names);
    }
  }
  return text;
}

}  // namespace vozavav
