/*
 * Tests the decoding and checking of unit table files. Tables are put together as raw bytes from
 * 26-byte records and given to checkUnitTable, which reports a fault, the number of the record it
 * lies in and a reason in words, besides the decoded table. The last test writes such bytes to
 * disk and goes through readUnitTableFile, which reports a failure of the system apart from a
 * fault in the table.
 */
#include "table_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "test_files.h"

namespace vozavav {
namespace {

using testing::record;
using testing::TempDir;
using testing::writeFile;

// Factors are written as the bits of a double, so that values such as -0.0 and NaN can be given
// exactly.
constexpr std::uint64_t One = 0x3FF0000000000000;  // 1.0
// A factor with all bits zero makes a record a category. With only the sign bit set, -0.0, it is
// refused as a factor not above zero.
constexpr std::uint64_t Category = 0;              // +0.0

std::string repeated(const std::string& bytes, int count) {
  std::string all;
  for (int i = 0; i < count; ++i) all += bytes;
  return all;
}

// Goes by the stored length, so a NUL inside the name is kept and the zeros that pad the field are
// left out.
std::string name(const UnitRecord& r) { return std::string(r.name.data(), r.nameLength); }

TEST(TableReaderTest, DecodesEveryField) {
  // Units name their category by its place, counted from 1; 0 means before any category. The
  // factor of Early has exponent 0x406 - 0x3FF = 7 and fraction 0xF4 / 256, which gives 1.953125 *
  // 128 = 250.
  const std::string bytes =
      record(0, "Length", Category) + record(0, "", Category) +
      record(0, "Early", 0x406F400000000000) +                 // 250, before any category
      record(1, std::string("a\0b", 3), 0x0000000000000001) +  // NUL inside, smallest subnormal
      record(2, "ABCDEFGHIJKLMNOP", 0x7FEFFFFFFFFFFFFF);       // 16 bytes, largest double
  const TableCheck check = checkUnitTable(bytes);
  ASSERT_EQ(check.fault, TableFault::None) << check.reason;
  const UnitTable& table = check.table;
  // These counts end the test if wrong, since the checks below read the entries they promise.
  ASSERT_EQ(table.categoryCount, 2);
  ASSERT_EQ(table.unitCount, 3);
  EXPECT_EQ(name(table.categories[0]), "Length");
  EXPECT_EQ(name(table.categories[1]), "");
  EXPECT_EQ(table.units[0].categoryNumber, 0);
  EXPECT_EQ(name(table.units[0]), "Early");
  EXPECT_EQ(table.units[0].factor(), 250.0);
  EXPECT_EQ(table.units[1].categoryNumber, 1);
  EXPECT_EQ(name(table.units[1]), std::string("a\0b", 3));
  EXPECT_EQ(table.units[1].factor(), 4.9406564584124654e-324);
  EXPECT_EQ(table.units[2].categoryNumber, 2);
  EXPECT_EQ(name(table.units[2]), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(table.units[2].factor(), 1.7976931348623157e308);

  // Decoding and encoding again gives back the very bytes.
  EXPECT_EQ(testing::tableFileBytes(table), bytes);
}

TEST(TableReaderTest, AcceptsTablesAtTheLimits) {
  EXPECT_EQ(checkUnitTable("").fault, TableFault::None);
  // 20 categories, then 400 units all in the last of them: 420 records, 10920 bytes. The empty
  // input above is the other end, a table with no records.
  const std::string full = repeated(record(0, "c", Category), MaxCategories) +
                           repeated(record(MaxCategories, "u", One), MaxUnits);
  const TableCheck check = checkUnitTable(full);
  EXPECT_EQ(check.fault, TableFault::None) << check.reason;
  EXPECT_EQ(check.table.categoryCount, MaxCategories);
  EXPECT_EQ(check.table.unitCount, MaxUnits);
}

struct MalformedCase {
  const char* why;
  std::string bytes;
  TableFault fault;
  // Counted from 1 over categories and units together. A partial record at the end has a number
  // too: 27 bytes are one whole record and a partial record 2.
  std::size_t recordNumber;
};

TEST(TableReaderTest, RefusesMalformedTables) {
  const std::string c1 = record(0, "C", Category);
  const std::string u1 = record(1, "U", One);
  // Where a row breaks a limit, the record is the first one past it: one category and 401 units
  // give 1 + 401 = 402. In the last row records 1 and 2 are categories, record 3 is a unit of
  // category 2, and record 4 goes back to category 1.
  const MalformedCase cases[] = {
      {"one byte too many", c1 + "x", TableFault::PartialRecord, 2},
      {"one byte short", u1.substr(0, 25), TableFault::PartialRecord, 1},
      {"a partial record is found before a bad whole one", record(9, "C", Category) + "x",
       TableFault::PartialRecord, 2},
      {"name length 17", c1 + record(0, 17, "ABCDEFGHIJKLMNOP", One), TableFault::NameTooLong, 2},
      {"a byte after a 3-byte name", record(0, 3, "abcd", Category), TableFault::BytesAfterName, 1},
      {"any byte after an empty name", record(0, 0, std::string(15, '\0') + "z", One),
       TableFault::BytesAfterName, 1},
      {"CR in a name: it would end the line", record(0, "a\rb", Category),
       TableFault::NameByteNotAllowed, 1},
      {"LF in a name", c1 + record(1, "a\n", One), TableFault::NameByteNotAllowed, 2},
      {"^Z in a name: it would end the input", record(0, "\x1a", One),
       TableFault::NameByteNotAllowed, 1},
      {"a category after a unit", c1 + u1 + c1, TableFault::CategoryAfterUnit, 3},
      {"a category with number 1", record(1, "C", Category), TableFault::CategoryNumberNotZero, 1},
      {"21 categories", repeated(c1, MaxCategories + 1), TableFault::TooManyCategories, 21},
      {"401 units", c1 + repeated(u1, MaxUnits + 1), TableFault::TooManyUnits, 402},
      {"factor -0.0 is neither a category nor a unit", record(0, "U", 0x8000000000000000),
       TableFault::FactorNotPositive, 1},
      {"factor -1", c1 + record(1, "U", 0xBFF0000000000000), TableFault::FactorNotPositive, 2},
      {"factor +infinity", record(0, "U", 0x7FF0000000000000), TableFault::FactorNotPositive, 1},
      {"factor NaN", record(0, "U", 0x7FF8000000000000), TableFault::FactorNotPositive, 1},
      {"unit in category 2 of 1", c1 + record(2, "U", One), TableFault::CategoryNumberTooLarge, 2},
      {"unit in category 1 with no categories", record(1, "U", One),
       TableFault::CategoryNumberTooLarge, 1},
      {"units out of category order", c1 + c1 + record(2, "U", One) + u1,
       TableFault::CategoryNumberDecreases, 4},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.why);
    const TableCheck check = checkUnitTable(c.bytes);
    // The reason is printed on a mismatch, to show which rule was applied instead.
    EXPECT_EQ(check.fault, c.fault) << check.reason;
    EXPECT_EQ(check.recordNumber, c.recordNumber);
    EXPECT_FALSE(check.reason.empty());
  }
}

TEST(TableReaderTest, ReasonsNameWhatIsWrong) {
  // One whole record of 26 bytes and two bytes more make the 28 in the message.
  EXPECT_EQ(checkUnitTable(record(0, "C", Category) + "xy").reason,
            "incomplete: the file is 28 bytes long, not a multiple of 26");
  EXPECT_EQ(checkUnitTable(record(0, 20, "C", Category)).reason, "name length 20, more than 16");
  EXPECT_EQ(checkUnitTable(record(0, "U", 0xBFF0000000000000)).reason,
            "a unit with factor -1, not a finite number above zero");
  // One category here and two in the next check, so that both the singular and the plural wording
  // are covered.
  EXPECT_EQ(checkUnitTable(record(0, "C", Category) + record(3, "U", One)).reason,
            "a unit in category 3 of a table of 1 category");
  EXPECT_EQ(
      checkUnitTable(record(0, "C", Category) + record(0, "D", Category) + record(3, "U", One))
          .reason,
      "a unit in category 3 of a table of 2 categories");
}

TEST(TableReaderTest, ReadsFiles) {
  TempDir dir;
  const std::string table = record(0, "C", Category) + record(1, "U", One);
  writeFile(dir / "vara.uni", table);
  // The path is passed as UTF-8. The temporary string behind c_str() lives until the call has
  // returned.
  const TableFileRead read = readUnitTableFile((dir / "vara.uni").u8string().c_str());
  EXPECT_FALSE(read.systemError);
  EXPECT_EQ(read.check.fault, TableFault::None);
  EXPECT_EQ(read.check.table.unitCount, 1);

  // The system's own error number must come through unchanged; the expected values differ between
  // Windows and POSIX.
  EXPECT_EQ(readUnitTableFile((dir / "missing.uni").u8string().c_str()).systemError.code(),
            testing::NoSuchFile);
  EXPECT_EQ(readUnitTableFile(dir.path().u8string().c_str()).systemError.code(),
            testing::ReadOfADirectory);

  // A file far longer than any table is refused at the first record past
  // the limits, without reading on to its partial last record.
  writeFile(dir / "long.uni", record(0, "C", Category) + repeated(record(1, "U", One), 5000) + "x");
  // The file holds 5001 whole records and one odd byte. Checked as a whole it would give
  // PartialRecord, as that fault is found before others, so TooManyUnits shows that the reading
  // stopped early.
  const TableFileRead longRead = readUnitTableFile((dir / "long.uni").u8string().c_str());
  EXPECT_FALSE(longRead.systemError);
  EXPECT_EQ(longRead.check.fault, TableFault::TooManyUnits);
  EXPECT_EQ(longRead.check.recordNumber, 402u);

  // A full table and one unit more: the record past the limit is read too.
  writeFile(dir / "full.uni", repeated(record(0, "C", Category), MaxCategories) +
                                  repeated(record(MaxCategories, "U", One), MaxUnits + 1));
  // The file is 421 records long, one more than the largest table. A reader that took in only 420
  // records would see a full, valid table and miss the extra unit.
  const TableFileRead fullRead = readUnitTableFile((dir / "full.uni").u8string().c_str());
  EXPECT_FALSE(fullRead.systemError);
  EXPECT_EQ(fullRead.check.fault, TableFault::TooManyUnits);
  // 20 categories and 401 units: the last record is the one refused.
  EXPECT_EQ(fullRead.check.recordNumber, 421u);
}

}  // namespace
}  // namespace vozavav
