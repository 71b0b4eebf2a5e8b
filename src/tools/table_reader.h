// Reading a unit table back: checking that its bytes are a table the
// converter could have written, and decoding them into a UnitTable.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "system_io.h"
#include "unit_table.h"

namespace vozavav {

// What makes a table unlike any the converter writes.
enum class TableFault {
  None,
  PartialRecord,            // the size is not a multiple of RecordSize
  NameTooLong,              // a name length above MaxNameLength
  BytesAfterName,           // a non-zero byte in the name field past the name
  NameByteNotAllowed,       // CR, LF or ^Z in a name: no definition line holds one
  CategoryAfterUnit,        // a category record (factor +0.0) after a unit record
  CategoryNumberNotZero,    // a category record whose number byte is not 0
  TooManyCategories,        // a category past MaxCategories
  TooManyUnits,             // a unit past MaxUnits
  FactorNotPositive,        // a unit whose factor is not finite and above zero
  CategoryNumberTooLarge,   // a unit in a category the table does not hold
  CategoryNumberDecreases,  // a unit in an earlier category than the unit before it
};

struct TableCheck {
  TableFault fault = TableFault::None;
  std::size_t recordNumber = 0;  // the 1-based record at fault; 0 when there is none
  std::string reason;            // what is wrong with that record, for a person to read
  UnitTable table;               // the decoded table when fault is None, else partly filled
};

// Checks and decodes a whole table file's bytes. Returns the table with
// fault None, or the first fault in file order: a partial last record is
// reported before any record is looked at, then records are checked one by
// one. Never fails otherwise and allocates only for the reason; any bytes at
// all may be given (this is the entry point for fuzzing the reader).
TableCheck checkUnitTable(std::string_view bytes);

// The outcome of reading a table file from disk.
struct TableFileRead {
  SystemError systemError;  // why the file could not be opened or read, if it could not
  TableCheck check;         // meaningful only when there is no systemError
};

// Reads the table file at `path` and checks it as checkUnitTable() does. A
// file longer than the most records a table can hold (MaxCategories +
// MaxUnits) is checked on its first MaxCategories + MaxUnits + 1 records,
// one of which is then always at fault. Returns systemError set if the file
// cannot be opened or read.
TableFileRead readUnitTableFile(const char* path);

// As readUnitTableFile(), reading from `fd`, a file already open for reading
// (the standard input), which it closes.
TableFileRead readUnitTable(FileHandle fd);

}  // namespace vozavav
