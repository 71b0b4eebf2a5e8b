#include "unit_table.h"

#include <algorithm>
#include <cstring>

namespace vozavav {
namespace {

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
  out[0] = record.categoryNumber;
  out[1] = record.nameLength;
  std::memcpy(out + 2, record.name.data(), MaxNameLength);
  std::uint64_t bits = 0;
  static_assert(sizeof bits == sizeof record.factor);
  std::memcpy(&bits, &record.factor, sizeof bits);
  for (std::size_t i = 0; i < 8; ++i) {
    out[2 + MaxNameLength + i] = static_cast<unsigned char>(bits >> (8 * i));  // little-endian
  }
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
