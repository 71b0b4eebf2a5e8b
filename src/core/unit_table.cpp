/*
 * Fills the unit table's records and exposes them as the bytes of the table file. addCategory()
 * and addUnit() append through makeRecord(), and a unit takes its category number from the count
 * of categories stored so far, so the calls must come in the order of the definition lines.
 * fileBytes() copies nothing: its two views point into the table's arrays and hold only while the
 * table lives.
 */
#include "unit_table.h"

#include <algorithm>
#include <cstring>

namespace vozavav {
namespace {

constexpr std::size_t FactorSize = 8;
static_assert(sizeof(double) == FactorSize);

UnitRecord makeRecord(std::uint8_t categoryNumber, std::string_view name, double factor) {
  UnitRecord record;
  record.categoryNumber = categoryNumber;
  // The cut keeps the copy inside the array and the length within one byte; the bytes after a
  // shorter name stay zero from the record's initializers.
  const std::size_t length = std::min(name.size(), MaxNameLength);
  record.nameLength = static_cast<std::uint8_t>(length);
  std::copy_n(name.data(), length, record.name.begin());
  record.setFactor(factor);
  return record;
}

// The bytes of the first `count` of `records`.
template <std::size_t Size>
std::string_view recordBytes(const std::array<UnitRecord, Size>& records, int count) {
  return {reinterpret_cast<const char*>(records.data()),
          RecordSize * static_cast<std::size_t>(count)};
}

}  // namespace

double UnitRecord::factor() const {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < FactorSize; ++i) {
    // Widened to 64 bits before the shift, since an int could not be shifted by up to 56. For 1.0,
    // bytes 6 and 7 are F0 and 3F, giving 0x3FF0000000000000.
    bits |= std::uint64_t{factorBytes[i]} << (8 * i);  // little-endian
  }
  double value = 0.0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void UnitRecord::setFactor(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (std::size_t i = 0; i < FactorSize; ++i) {
    factorBytes[i] = static_cast<unsigned char>(bits >> (8 * i));  // little-endian
  }
}

UnitRecord decodeRecord(const unsigned char* bytes) {
  UnitRecord record;
  std::memcpy(&record, bytes, RecordSize);
  return record;
}

bool UnitTable::addCategory(std::string_view name) {
  if (categoryCount == MaxCategories) return false;
  categories[static_cast<std::size_t>(categoryCount++)] = makeRecord(0, name, 0.0);
  return true;
}

bool UnitTable::addUnit(std::string_view name, double factor) {
  if (unitCount == MaxUnits) return false;
  units[static_cast<std::size_t>(unitCount++)] =
      makeRecord(static_cast<std::uint8_t>(categoryCount), name, factor);
  return true;
}

UnitTable::FileBytes UnitTable::fileBytes() const {
  return {recordBytes(categories, categoryCount), recordBytes(units, unitCount)};
}

}  // namespace vozavav
