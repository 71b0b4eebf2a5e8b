// Turning a unit table back into a definition file that the converter makes
// the same table from, byte for byte.
#pragma once

#include <string>

#include "unit_table.h"

namespace vozavav {

// How names are written.
enum class NameBytes {
  AsStored,  // byte for byte, so that the text makes the same table
  Visible,   // as VisibleText (visible_text.h) shows them, for a terminal
};

// Returns the definition file for `table`, every line ended by CR LF: a few
// comment lines saying what it is and how many categories and units it
// holds; then the units before any category; then each category line,
// "0 NAME", followed by its units, "FACTOR NAME", FACTOR in the shortest
// decimal form that reads back as the same double (Decimal), and NAME as
// `names` says. The table must be one that checkUnitTable() accepts (names
// free of CR, LF and ^Z, unit factors finite and above zero, category
// numbers in order); converting the text written AsStored then gives back
// exactly the table's bytes.
std::string dumpUnitTable(const UnitTable& table, NameBytes names = NameBytes::AsStored);

}  // namespace vozavav
