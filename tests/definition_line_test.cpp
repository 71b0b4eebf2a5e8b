#include "definition_line.h"

#include <gtest/gtest.h>

#include <string>

namespace vozavav {
namespace {

struct ClassifyCase {
  std::string line;
  LineKind kind;
  std::string name;
  double factor;
};

// How lines are told apart and named. The number field's own syntax and
// values are tested with parseNumberField.
TEST(ClassifyLineTest, ClassifiesEachKindOfLine) {
  const ClassifyCase cases[] = {
      {"0 Length", LineKind::Category, "Length", 0.0},
      {"1e-400 X", LineKind::Category, "X", 0.0},  // non-zero, but 0.0 as a double
      {"1000 Kilometre", LineKind::Unit, "Kilometre", 1000.0},
      {"5 ", LineKind::Unit, "", 5.0},              // an empty name
      {"5  X", LineKind::Unit, " X", 5.0},          // only the first space separates
      {"5 a\tb 1", LineKind::Unit, "a\tb 1", 5.0},  // the name keeps any byte
      {"5 ABCDEFGHIJKLMNOPQR", LineKind::Unit, "ABCDEFGHIJKLMNOP", 5.0},  // cut to 16
      {std::string("5 \xe9t\xe9", 5), LineKind::Unit, "\xe9t\xe9", 5.0},  // bytes as they stand
      {"", LineKind::Ignored, "", 0.0},
      {"-1 X", LineKind::Ignored, "", 0.0},  // does not begin with a digit
      {"+1 X", LineKind::Ignored, "", 0.0},
      {".5 X", LineKind::Ignored, "", 0.0},
      {"X 1", LineKind::Ignored, "", 0.0},
      {" 5 X", LineKind::Ignored, "", 0.0},
      {"\t5 X", LineKind::Ignored, "", 0.0},
  };
  for (const ClassifyCase& c : cases) {
    SCOPED_TRACE(c.line);
    const DefinitionLine result = classifyLine(c.line);
    EXPECT_EQ(result.kind, c.kind);
    EXPECT_EQ(result.fault, LineFault::None);
    EXPECT_EQ(result.name, c.name);
    EXPECT_EQ(result.factor, c.factor);
  }
}

struct WrongCase {
  const char* line;
  LineFault fault;
  std::size_t position;
};

TEST(ClassifyLineTest, SaysWhyAndWhereALineIsWrong) {
  const WrongCase cases[] = {
      {"5", LineFault::NoSpace, 1},              // one past the end
      {"5\tX", LineFault::UnexpectedByte, 1},    // a tab is not the separator
      {"5\tX Y", LineFault::UnexpectedByte, 1},  // nor is a later space
      {"12abc", LineFault::UnexpectedByte, 2},   // no space, and the syntax breaks first
      {"1e", LineFault::NoSpace, 2},             // every byte fits the syntax
      {"1e4999", LineFault::NoSpace, 6},         // with no name the value is not judged
      {"1e400", LineFault::NoSpace, 5},
      {"1,5 X", LineFault::UnexpectedByte, 1},  // the number field's fault, in the line
      {"1e X", LineFault::MissingDigits, 2},    // at the space
      {"1e$ X", LineFault::MissingDigits, 3},
      {"1e4999 X", LineFault::ExponentOutOfRange, 1},
      {"1e400 X", LineFault::Overflow, 0},
  };
  for (const WrongCase& c : cases) {
    SCOPED_TRACE(c.line);
    const DefinitionLine result = classifyLine(c.line);
    EXPECT_EQ(result.kind, LineKind::Wrong);
    EXPECT_EQ(result.fault, c.fault);
    EXPECT_EQ(result.faultPosition, c.position);
    EXPECT_EQ(result.name, "");
    EXPECT_EQ(result.factor, 0.0);
    // The number field, described, has the same fault where it has one.
    if (c.fault != LineFault::NoSpace) {
      EXPECT_EQ(describeNumberOfLine(c.line).number.faultPosition, c.position);
    }
  }
}

struct StoreCase {
  const char* why;
  int categories;  // stored before
  int units;
  DefinitionLine line;
  TableLimit limit;
  int categoriesAfter;
  int unitsAfter;
};

TEST(StoreDefinitionTest, StoresUnderTheTwoLimits) {
  DefinitionLine category;
  category.kind = LineKind::Category;
  category.name = "C";
  DefinitionLine unit;
  unit.kind = LineKind::Unit;
  unit.name = "u";
  unit.factor = 2.0;
  DefinitionLine wrong;
  wrong.kind = LineKind::Wrong;
  const StoreCase cases[] = {
      {"the 20th category", 19, 0, category, TableLimit::None, 20, 0},
      {"a 21st category", 20, 0, category, TableLimit::Categories, 20, 0},
      {"the 400th unit", 3, 399, unit, TableLimit::None, 3, 400},
      {"a 401st unit", 0, 400, unit, TableLimit::Units, 0, 400},
      {"a wrong line stores nothing, even in a full table", 20, 400, wrong, TableLimit::None, 20,
       400},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.why);
    UnitTable table;
    for (int i = 0; i < c.categories; ++i) ASSERT_TRUE(table.addCategory("c"));
    for (int i = 0; i < c.units; ++i) ASSERT_TRUE(table.addUnit("u", 1.0));
    EXPECT_EQ(storeDefinition(table, c.line), c.limit);
    EXPECT_EQ(table.categoryCount, c.categoriesAfter);
    EXPECT_EQ(table.unitCount, c.unitsAfter);
  }
  // A unit goes into the latest category.
  UnitTable table;
  ASSERT_EQ(storeDefinition(table, category), TableLimit::None);
  ASSERT_EQ(storeDefinition(table, unit), TableLimit::None);
  EXPECT_EQ(table.units[0].categoryNumber, 1);
  EXPECT_EQ(table.units[0].factor(), 2.0);
}

}  // namespace
}  // namespace vozavav
