/*
 * Fixes the exact bytes of a unit table file. The tests fill a UnitTable through addCategory and
 * addUnit, turn it into a file with testing::tableFileBytes and compare its fixed-size records.
 * The order of the calls matters, because a unit carries the number of the category added last
 * before it.
 */
#include "unit_table.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "test_files.h"

namespace vozavav {
namespace {

// The bytes of record `index` (0 for the first) of a table file.
std::vector<unsigned char> recordAt(const std::string& file, std::size_t index) {
  // Nothing here checks the index, so the tests compare the file's size before they ask for a
  // record.
  const auto begin = file.begin() + static_cast<std::ptrdiff_t>(index * RecordSize);
  // The copy turns char into unsigned char, so that a byte such as 0x8F equals the expected value
  // even where char is signed.
  return {begin, begin + static_cast<std::ptrdiff_t>(RecordSize)};
}

TEST(UnitRecordTest, EncodesTheFileLayout) {
  UnitTable table;
  ASSERT_TRUE(table.addCategory("Length"));
  ASSERT_TRUE(table.addCategory("Mass"));
  ASSERT_TRUE(table.addUnit("Kilometre", 1000.0));
  // A record is 26 bytes: 1 for the category number, 1 for the name's length, 16 for the name and
  // 8 for the value. Here 9 letters and 7 zeros fill the name field.
  const std::vector<unsigned char> unit = {
      0x02,                                                     // category number
      0x09, 'K',  'i',  'l',  'o',  'm',  'e',  't', 'r', 'e',  // length and name
      0,    0,    0,    0,    0,    0,    0,                    // the rest of the name field
      0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x8F, 0x40};          // 1000.0, little-endian
  const std::string file = testing::tableFileBytes(table);
  ASSERT_EQ(file.size(), 3 * RecordSize);
  EXPECT_EQ(recordAt(file, 2), unit);

  // A category record has 0 in its number byte, and its value bytes are zero too.
  const std::vector<unsigned char> category = {0x00, 0x06, 'L', 'e', 'n', 'g', 't', 'h', 0,
                                               0,    0,    0,   0,   0,   0,   0,   0,   0,
                                               0,    0,    0,   0,   0,   0,   0,   0};
  EXPECT_EQ(recordAt(file, 0), category);
}

TEST(UnitRecordTest, NamesFillTheFieldExactly) {
  UnitTable table;
  ASSERT_TRUE(table.addUnit("ABCDEFGHIJKLMNOPQR", 0.5));  // cut to 16 bytes
  ASSERT_TRUE(table.addUnit("", 0.5));
  // The 18 letters are cut to 16, so the length byte is 0x10 and the value follows the last letter
  // with no terminator between them.
  const std::vector<unsigned char> full = {0x00, 0x10, 'A',  'B',  'C',  'D',  'E',  'F', 'G',
                                           'H',  'I',  'J',  'K',  'L',  'M',  'N',  'O', 'P',
                                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F};
  const std::string file = testing::tableFileBytes(table);
  ASSERT_EQ(file.size(), 2 * RecordSize);
  EXPECT_EQ(recordAt(file, 0), full);
  const std::vector<unsigned char> empty = {0x00, 0x00, 0,    0,    0,    0,    0,    0,   0,
                                            0,    0,    0,    0,    0,    0,    0,    0,   0,
                                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F};
  EXPECT_EQ(recordAt(file, 1), empty);
}

TEST(UnitTableTest, WritesCategoriesBeforeUnits) {
  UnitTable table;
  ASSERT_TRUE(table.addUnit("u0", 1.0));  // before any category: number 0
  ASSERT_TRUE(table.addCategory("c1"));
  ASSERT_TRUE(table.addUnit("u1", 2.0));
  const std::string file = testing::tableFileBytes(table);
  ASSERT_EQ(file.size(), 3 * RecordSize);
  // Four bytes are enough to tell the records apart: number, length and a two-letter name.
  const auto record = [&](std::size_t index) { return file.substr(index * RecordSize, 4); };
  // The length is passed because the text starts with a NUL. The literal is split because "\x02c1"
  // would be read as one longer hexadecimal escape.
  EXPECT_EQ(record(0), std::string("\x00\x02"
                                   "c1",
                                   4));
  EXPECT_EQ(record(1), std::string("\x00\x02"
                                   "u0",
                                   4));
  EXPECT_EQ(record(2), std::string("\x01\x02"
                                   "u1",
                                   4));
}

TEST(UnitTableTest, RefusesRecordsPastTheLimits) {
  UnitTable table;
  for (int i = 0; i < MaxCategories; ++i) ASSERT_TRUE(table.addCategory("c"));
  EXPECT_FALSE(table.addCategory("one too many"));
  // The two limits are separate: units are still accepted once the categories are full.
  for (int i = 0; i < MaxUnits; ++i) ASSERT_TRUE(table.addUnit("u", 1.0));
  EXPECT_FALSE(table.addUnit("one too many", 1.0));
  EXPECT_EQ(table.categoryCount, MaxCategories);
  EXPECT_EQ(table.unitCount, MaxUnits);
  // 420 records of 26 bytes, so the refused additions left nothing in the file.
  EXPECT_EQ(testing::tableFileBytes(table).size(), 10920u);
}

}  // namespace
}  // namespace vozavav
