// What the converter stores from each line of a definition file held in
// memory: the records of the unit table with the lines they come from, for
// telling about a line and listing the categories and their units.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "definition_line.h"

namespace vozavav {

// One record of the table file and the line it comes from.
struct StoredRecord {
  long long line = 0;                  // counted as the converter counts lines, from 1
  LineKind kind = LineKind::Category;  // Category or Unit
  int recordNumber = 0;                // from 1, in the table file: every category, then every unit
  int categoryNumber = 0;              // as stored: 0 for a category; for a unit the 1-based
                                       // position of its category, 0 before any
  std::string name;                    // as stored: at most MaxNameLength bytes
  std::string nameInLine;              // the name as the line holds it, of the bytes read
  std::size_t nameColumn = 0;          // the 1-based byte column of the name in the line
  std::string numberText;              // the number field as written
  double factor = 0.0;                 // as stored: +0.0 for a category
};

// The records of a definition file, in the order of their lines, and how
// many categories and units the table holds.
struct DefinitionOutline {
  std::vector<StoredRecord> records;
  int categoryCount = 0;
  int unitCount = 0;
};

// What the converter stores from `bytes`, read as it reads a file, line by
// line until the input ends or a limit is reached. At most MaxCategories +
// MaxUnits records, whatever the size of `bytes`.
DefinitionOutline outlineDefinitions(std::string_view bytes);

}  // namespace vozavav
