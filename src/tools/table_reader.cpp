/*
 * Checks the bytes of a unit table and builds the table from them, stopping at the first fault.
 * Each record is decoded, has its name checked, and is then stored as a category or a unit. The
 * storing steps test a record against the counts and records already in the table, so records have
 * to be handled in file order. Reading from a file fills a buffer of fixed size first and then
 * runs the same check, so a result carries either a system error or the outcome of the check.
 */
#include "table_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "decimal_text.h"
#include "definition_format.h"
#include "system_io.h"

namespace vozavav {
namespace {

constexpr std::size_t MaxRecords = MaxCategories + MaxUnits;

std::string_view byteName(char byte) {
  switch (byte) {
    case '\r': return "CR (0Dh)";
    case '\n': return "LF (0Ah)";
    // Stands for every byte but CR and LF, so only a byte that isLineEndByte() has accepted may be
    // passed.
    default: return "^Z (1Ah)";
  }
}

// What is wrong with one record, found by one step of the check; fault None
// when the record passes that step.
struct RecordFault {
  TableFault fault = TableFault::None;
  std::string reason;
};

// The name: a length the field holds, zeros after it, and no byte that ends
// a definition line.
RecordFault checkName(const UnitRecord& record) {
  // Has to come first: with a longer length, `nameEnd` would lie past `fieldEnd` and the searches
  // below would leave the field. A length of exactly MaxNameLength passes and leaves no bytes to
  // test for zero.
  if (record.nameLength > MaxNameLength) {
    return {TableFault::NameTooLong, "name length " + decimalText(record.nameLength) +
                                         ", more than " + decimalText(MaxNameLength)};
  }
  const char* const nameBegin = record.name.data();
  const char* const nameEnd = nameBegin + record.nameLength;
  const char* const fieldEnd = nameBegin + MaxNameLength;
  const char* const stray = std::find_if(nameEnd, fieldEnd, [](char c) { return c != 0; });
  if (stray != fieldEnd) {
    // Positions count from 1: after a 3-byte name, a stray byte at index 5 is reported as position
    // 6.
    return {TableFault::BytesAfterName, "non-zero byte at name position " +
                                            decimalText(stray - nameBegin + 1) + ", after the " +
                                            decimalText(record.nameLength) + "-byte name"};
  }
  const char* const banned = std::find_if(nameBegin, nameEnd, isLineEndByte);
  if (banned != nameEnd) {
    return {TableFault::NameByteNotAllowed, "name byte " + decimalText(banned - nameBegin + 1) +
                                                " is " + std::string(byteName(*banned)) +
                                                ", which no definition line can hold"};
  }
  return {};
}

// Only +0.0, all eight bytes zero, makes a category; -0.0 is a unit with a
// factor that is not above zero.
bool isCategory(const UnitRecord& record) {
  // -0.0 compares equal to 0.0, so the sign bit has to be tested as well. A NaN is unequal to 0.0
  // and goes on to storeUnit(), which refuses it.
  return record.factor() == 0.0 && !std::signbit(record.factor());
}

// A category record: before any unit, with number 0, and within the limit.
RecordFault storeCategory(UnitTable& table, const UnitRecord& record) {
  if (table.unitCount > 0) {
    // Names the record of the first unit, not of this category: with 2 categories stored before
    // it, the first unit was record 3.
    return {TableFault::CategoryAfterUnit, "a category after the first unit (record " +
                                               decimalText(table.categoryCount + 1) +
                                               "): all categories come first"};
  }
  if (record.categoryNumber != 0) {
    return {TableFault::CategoryNumberNotZero,
            "a category with category number " + decimalText(record.categoryNumber) + ", not 0"};
  }
  // Tested before the store below, which writes at index categoryCount.
  if (table.categoryCount == MaxCategories) {
    return {TableFault::TooManyCategories, "category " + decimalText(MaxCategories + 1) +
                                               ": a table holds at most " +
                                               decimalText(MaxCategories)};
  }
  // Category number n ends up at index n - 1, since number 0 is left for units before any
  // category.
  table.categories[static_cast<std::size_t>(table.categoryCount++)] = record;
  return {};
}

// A unit record: a factor the number field can give, within the limit, in a
// category the table holds, and in order of categories.
RecordFault storeUnit(UnitTable& table, const UnitRecord& record) {
  // The first test refuses infinities and NaN, the second negative factors and -0.0.
  if (!std::isfinite(record.factor()) || !(record.factor() > 0.0)) {
    return {TableFault::FactorNotPositive, "a unit with factor " + decimalText(record.factor()) +
                                               ", not a finite number above zero"};
  }
  if (table.unitCount == MaxUnits) {
    return {TableFault::TooManyUnits, "unit " + decimalText(MaxUnits + 1) +
                                          ": a table holds at most " + decimalText(MaxUnits)};
  }
  // The count is final by now, as storeCategory() takes no category after a unit. Number 0 passes:
  // the unit stands before any category.
  if (record.categoryNumber > table.categoryCount) {
    return {TableFault::CategoryNumberTooLarge,
            "a unit in category " + decimalText(record.categoryNumber) + " of a table of " +
                decimalText(table.categoryCount) +
                (table.categoryCount == 1 ? " category" : " categories")};
  }
  if (table.unitCount > 0) {
    const UnitRecord& previous = table.units[static_cast<std::size_t>(table.unitCount - 1)];
    // Equal numbers and gaps pass, so 1, 1, 3 is in order, while 2 after 3 is not. dumpUnitTable()
    // needs this order to place all units in one pass.
    if (record.categoryNumber < previous.categoryNumber) {
      return {TableFault::CategoryNumberDecreases,
              "a unit in category " + decimalText(record.categoryNumber) +
                  " after a unit in category " + decimalText(previous.categoryNumber) +
                  ": units are stored in the order of their categories"};
    }
  }
  table.units[static_cast<std::size_t>(table.unitCount++)] = record;
  return {};
}

TableCheck fail(TableCheck& check, std::size_t recordNumber, RecordFault fault) {
  check.fault = fault.fault;
  check.recordNumber = recordNumber;
  check.reason = std::move(fault.reason);
  // `check` is a reference, so without the move the whole table would be copied. The caller's
  // object is moved from and must not be used again.
  return std::move(check);
}

}  // namespace

TableCheck checkUnitTable(std::string_view bytes) {
  TableCheck check;
  // Comes before any record is looked at, so a cut-off file is reported as such even if an earlier
  // record is faulty too. The number given is that of the incomplete record: 3 after two whole
  // ones. Empty input passes, with no records to check.
  if (bytes.size() % RecordSize != 0) {
    return fail(check, bytes.size() / RecordSize + 1,
                {TableFault::PartialRecord, "incomplete: the file is " + decimalText(bytes.size()) +
                                                " bytes long, not a multiple of " +
                                                decimalText(RecordSize)});
  }
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t recordCount = bytes.size() / RecordSize;
  for (std::size_t index = 0; index < recordCount; ++index) {
    const UnitRecord record = decodeRecord(data + index * RecordSize);
    RecordFault fault = checkName(record);
    // A record is stored only once its name has passed, so the table never takes in one with a
    // faulty name.
    if (fault.fault == TableFault::None) {
      fault =
          isCategory(record) ? storeCategory(check.table, record) : storeUnit(check.table, record);
    }
    if (fault.fault != TableFault::None) return fail(check, index + 1, std::move(fault));
  }
  return check;
}

// A failed open is not tested here: the negative handle goes straight on to readUnitTable(), which
// fetches the system error.
TableFileRead readUnitTableFile(const char* path) { return readUnitTable(openForReading(path)); }

// Takes over `fd` and closes it on every path, except when it is negative and there is nothing to
// close.
TableFileRead readUnitTable(FileHandle fd) {
  TableFileRead result;
  if (fd < 0) {
    result.systemError = lastSystemError();
    return result;
  }
  // One record more than a table can hold is enough to tell that a file is
  // too long; the rest is never read.
  std::array<char, (MaxRecords + 1) * RecordSize> bytes{};
  std::size_t size = 0;
  // One read may give fewer bytes than asked for, as from a pipe, so reading goes on until the end
  // of the input or a full buffer.
  while (size < bytes.size()) {
    const std::ptrdiff_t count = readSome(fd, bytes.data() + size, bytes.size() - size);
    if (count < 0) {
      // Fetched before the close, which could replace it.
      result.systemError = lastSystemError();
      closeQuietly(fd);
      return result;
    }
    if (count == 0) break;
    size += static_cast<std::size_t>(count);
  }
  closeQuietly(fd);
  result.check = checkUnitTable(std::string_view(bytes.data(), size));
  return result;
}

}  // namespace vozavav
