// Turning a unit table back into a definition file that the converter makes
// the same table from, byte for byte.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "unit_table.h"

namespace vozavav {

// A double in the shortest decimal form that reads back as the same double
// (std::to_chars). For a unit's factor, finite and above zero, that form has
// no sign, no leading or trailing point and no "inf" or "nan", so it is in
// the syntax of the number field.
class FactorText {
 public:
  explicit FactorText(double factor);
  operator std::string_view() const { return std::string_view(digits_.data(), length_); }

 private:
  std::array<char, 32> digits_{};
  std::size_t length_ = 0;
};

// Returns the definition file for `table`, every line ended by CR LF: a few
// comment lines saying what it is and how many categories and units it
// holds; then the units before any category; then each category line,
// "0 NAME", followed by its units, "FACTOR NAME". Names are written byte for
// byte. The table must be one that checkUnitTable() accepts (names free of
// CR, LF and ^Z, unit factors finite and above zero, category numbers in
// order); converting the text then gives back exactly the table's bytes.
std::string dumpUnitTable(const UnitTable& table);

}  // namespace vozavav
