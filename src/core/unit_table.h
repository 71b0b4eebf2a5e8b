// The unit table: its 26-byte record, the table of one run, and the exact
// bytes of the table file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace vozavav {

// The table file's name, in the current directory.
constexpr const char* UnitTableFileName = "vara.uni";

constexpr int MaxCategories = 20;
constexpr int MaxUnits = 400;
constexpr std::size_t MaxNameLength = 16;

// On file: category number, name length, name bytes, little-endian binary64 factor.
constexpr std::size_t RecordSize = 1 + (1 + MaxNameLength) + 8;
static_assert(RecordSize == 26);

// One category or unit, laid out byte for byte as the table file holds it,
// so that a table's records are its file's bytes. A category has
// categoryNumber 0 and factor +0.0; a unit has a non-zero factor and, as
// categoryNumber, the number of categories stored before it (the 1-based
// position of its category, 0 for none). Name bytes past nameLength are
// always zero.
struct UnitRecord {
  std::uint8_t categoryNumber = 0;
  std::uint8_t nameLength = 0;
  std::array<char, MaxNameLength> name{};
  std::array<unsigned char, 8> factorBytes{};  // the binary64 factor, little-endian

  double factor() const;
  void setFactor(double value);
};
static_assert(sizeof(UnitRecord) == RecordSize && alignof(UnitRecord) == 1 &&
                  std::is_trivially_copyable_v<UnitRecord> && std::is_standard_layout_v<UnitRecord>,
              "a record in memory is a record on file");

// Reads a record from its RecordSize bytes as the table file holds them. The
// bytes are taken as they stand, so the name length may exceed MaxNameLength
// and the bytes past the name need not be zero; whether the record is sound
// is the caller's to check.
UnitRecord decodeRecord(const unsigned char* bytes);

// The categories and units of one run, each in the order of their lines.
// The table file holds every category record, then every unit record, with
// no header or separator: fileBytes() gives them as those two pieces.
struct UnitTable {
  std::array<UnitRecord, MaxCategories> categories{};
  std::array<UnitRecord, MaxUnits> units{};
  int categoryCount = 0;
  int unitCount = 0;

  // Stores the next category, its name cut to MaxNameLength bytes. Returns
  // false, storing nothing, when MaxCategories are already stored.
  bool addCategory(std::string_view name);

  // Stores the next unit in the latest category (number 0 before any), its
  // name cut to MaxNameLength bytes. Returns false, storing nothing, when
  // MaxUnits are already stored.
  bool addUnit(std::string_view name, double factor);

  // The table file's bytes: the category records, then the unit records.
  struct FileBytes {
    std::string_view categories;
    std::string_view units;
  };
  FileBytes fileBytes() const;
};

}  // namespace vozavav
