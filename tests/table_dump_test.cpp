/*
 * Tests that dumpUnitTable turns a unit table into definition text from which the same table can
 * be made again. The first test fixes the exact text for one small table. The others go in a
 * circle: a table becomes file bytes, checkUnitTable decodes them, the decoded table is dumped,
 * convert() loads the dump line by line, and the bytes that come out must equal the first ones.
 */
#include "table_dump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "definition_line.h"
#include "definition_loader.h"
#include "definition_reader.h"
#include "table_reader.h"
#include "test_files.h"

namespace vozavav {
namespace {

TEST(TableDumpTest, PrintsCommentsThenUnitsBeforeCategoriesThenEachCategory) {
  // A unit joins the category added last, so the order of these calls decides the grouping: Early
  // stands before any category, the unit with the empty name falls under Length, and Empty has no
  // units.
  UnitTable table;
  ASSERT_TRUE(table.addUnit("Early", 250.0));
  ASSERT_TRUE(table.addCategory("Length"));
  ASSERT_TRUE(table.addUnit(" metre ", 1.0));
  ASSERT_TRUE(table.addUnit("", 0.0254));
  ASSERT_TRUE(table.addCategory("Empty"));
  ASSERT_TRUE(table.addCategory(""));
  ASSERT_TRUE(table.addUnit("1 2", 1e10));
  EXPECT_EQ(dumpUnitTable(table),
            "; Unit definitions for vozavav, recovered from a unit table by vozavav-dump.\r\n"
            "; Categories: 3, units: 4.\r\n"
            "250 Early\r\n"
            "0 Length\r\n"
            "1  metre \r\n"
            "0.0254 \r\n"
            "0 Empty\r\n"
            "0 \r\n"
            "1e+10 1 2\r\n");
}

// The lines of a dump, each checked to be neither wrong nor over a limit.
struct DumpedLines {
  static void onLine(const LoadedLine& line) {
    // EXPECT, not ASSERT, so that after one bad line the rest are still checked.
    EXPECT_NE(line.definition.kind, LineKind::Wrong) << line.text;
    EXPECT_EQ(line.limit, TableLimit::None) << line.text;
  }
  void onLineFollows() {}
};

// Converts definition text as the converter does: read from a file and
// loaded line by line.
std::string convert(const std::string& text) {
  // Declared before the reader, so the directory is removed only after the reader is gone.
  testing::TempDir dir;
  testing::writeFile(dir / "units.txt", text);
  DefinitionReader reader;
  EXPECT_TRUE(reader.openDefinitionFile((dir / "units.txt").u8string().c_str()));
  UnitTable table;
  DumpedLines lines;
  static_cast<void>(forEachDefinition(reader, table, IgnoredLines::Shown, lines));
  EXPECT_FALSE(reader.readFailed());
  return testing::tableFileBytes(table);
}

// Checks that the bytes of `table` are a table the reader accepts, and that
// converting their dump gives back those very bytes.
void expectRoundTrip(const UnitTable& table) {
  const std::string original = testing::tableFileBytes(table);
  const TableCheck check = checkUnitTable(original);
  // A failure here leaves only this function; the calling test goes on to its next case.
  ASSERT_EQ(check.fault, TableFault::None) << check.reason;
  // The decoded table is dumped, not the one passed in, so decoding is part of the circle.
  EXPECT_EQ(convert(dumpUnitTable(check.table)), original);
}

struct Definition {
  bool isCategory;
  std::string name;
  // Unused for a category: addCategory takes only the name.
  double factor;
};

struct RoundTripCase {
  const char* why;
  std::vector<Definition> definitions;
};

TEST(TableDumpTest, ConvertingTheDumpGivesBackTheTable) {
  // The name with a NUL inside is given its length, 10, since a plain literal would end at the
  // NUL. The factors need every significant digit in the dump: one rounded digit in 1.0 / 3.0
  // would change the bytes.
  const RoundTripCase cases[] = {
      {"an empty table", {}},
      {"units only, before any category", {{false, "a", 2.0}, {false, "b", 0.5}}},
      {"categories only", {{true, "A", 0}, {true, "B", 0}}},
      {"names of every shape",
       {{false, "", 3.0},
        {true, "", 0},
        {false, " lead", 1.0},
        {false, "trail  ", 1.0},
        {false, "a\tb", 1.0},
        {false, std::string("nul\0inside", 10), 1.0},
        {false, "\xff\xe9\x7f", 1.0},
        {true, "0 1 2", 0},
        {false, "ABCDEFGHIJKLMNOP", 1.0},
        {false, std::string(16, ' '), 1.0}}},
      {"extreme factors",
       {{true, "x", 0},
        {false, "min", 4.9406564584124654e-324},
        {false, "subnormal", 1.2345e-310},
        {false, "max", 1.7976931348623157e308},
        {false, "third", 1.0 / 3.0},
        {false, "big int", 123456789012345678.0}}},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.why);
    UnitTable table;
    for (const Definition& d : c.definitions) {
      ASSERT_TRUE(d.isCategory ? table.addCategory(d.name) : table.addUnit(d.name, d.factor));
    }
    expectRoundTrip(table);
  }
}

TEST(TableDumpTest, AFullTableRoundTrips) {
  UnitTable table;
  double factor = 1.0;
  for (int category = 0; category < MaxCategories; ++category) {
    ASSERT_TRUE(table.addCategory("C" + std::to_string(category)));
    // 400 units over 20 categories: 20 in each, which fills both limits at once.
    for (int unit = 0; unit < MaxUnits / MaxCategories; ++unit) {
      factor *= 1.37;  // a different factor of many digits for each unit
      ASSERT_TRUE(table.addUnit("U" + std::to_string(unit), factor));
    }
  }
  expectRoundTrip(table);
}

}  // namespace
}  // namespace vozavav
