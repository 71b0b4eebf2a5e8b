#include "unit_table.h"

#include <algorithm>
#include <cstring>

namespace vozavav {
namespace {

// Where each field lies in a record's bytes.
constexpr std::size_t CategoryNumberOffset = 0;
constexpr std::size_t NameLengthOffset = 1;
constexpr std::size_t NameOffset = 2;
constexpr std::size_t FactorOffset = NameOffset + MaxNameLength;
constexpr std::size_t FactorSize = 8;
static_assert(FactorOffset + FactorSize == RecordSize);
static_assert(sizeof(double) == FactorSize);

UnitRecord makeRecord(std::uint8_t categoryNumber, std::string_view name, double factor) {
  UnitRecord record;
  record.categoryNumber = categoryNumber;
  const std::size_t length = std::min(name.size(), MaxNameLength);
  record.nameLength = static_cast<std::uint8_t>(length);
  std::copy_n(name.data(), length, record.name.begin());
  record.factor = factor;
  return record;
}

}  // namespace

void encodeRecord(const UnitRecord& record, unsigned char* out) {
  out[CategoryNumberOffset] = record.categoryNumber;
  out[NameLengthOffset] = record.nameLength;
  std::memcpy(out + NameOffset, record.name.data(), MaxNameLength);
  std::uint64_t bits = 0;
  std::memcpy(&bits, &record.factor, sizeof bits);
  for (std::size_t i = 0; i < FactorSize; ++i) {
    out[FactorOffset + i] = static_cast<unsigned char>(bits >> (8 * i));  // little-endian
  }
}

UnitRecord decodeRecord(const unsigned char* bytes) {
  UnitRecord record;
  record.categoryNumber = bytes[CategoryNumberOffset];
  record.nameLength = bytes[NameLengthOffset];
  std::memcpy(record.name.data(), bytes + NameOffset, MaxNameLength);
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < FactorSize; ++i) {
    bits |= std::uint64_t{bytes[FactorOffset + i]} << (8 * i);  // little-endian
  }
  std::memcpy(&record.factor, &bits, sizeof bits);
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

std::size_t encodeUnitTable(const UnitTable& table, TableBytes& out) {
  std::size_t size = 0;
  for (int i = 0; i < table.categoryCount; ++i) {
    encodeRecord(table.categories[static_cast<std::size_t>(i)], out.data() + size);
    size += RecordSize;
  }
  for (int i = 0; i < table.unitCount; ++i) {
    encodeRecord(table.units[static_cast<std::size_t>(i)], out.data() + size);
    size += RecordSize;
  }
  return size;
}

}  // namespace vozavav
