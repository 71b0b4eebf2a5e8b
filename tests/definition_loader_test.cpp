/*
 * Files are run through forEachDefinition with a visitor that turns its calls into one string, so
 * a single comparison covers which lines were shown, their numbers and the order of the calls. The
 * reader must have a file open first, and the table starts empty because the loader stores into
 * it. The tests cover ignored lines, a full table and a read that fails.
 */
#include "definition_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "definition_line.h"
#include "definition_reader.h"
#include "test_files.h"
#include "unit_table.h"

namespace vozavav {
namespace {

using testing::TempDir;
using testing::writeFile;

// What the visitor saw: each line as "number:text", and "|" where the
// loader said that another line follows.
struct Seen {
  void onLine(const LoadedLine& line) {
    events += std::to_string(line.number) + ":" + std::string(line.text);
    // "!" marks the line that found the table full.
    if (line.limit != TableLimit::None) events += "!";
  }
  // Comes between shown lines, not after the last. Two ignored lines passed over still give one
  // bar: "1:5 A|4:6 B".
  void onLineFollows() { events += "|"; }
  std::string events;
};

struct LoadCase {
  const char* why;
  std::string bytes;
  IgnoredLines ignored;
  std::string events;
  long long lineCount;
  TableLimit limit;
};

// The names repeat, which the loader accepts.
std::string manyCategories(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "0 C\n";
  return text;
}

TEST(DefinitionLoaderTest, ShowsEachLineNumbered) {
  const LoadCase cases[] = {
      {"every line shown", "# a\n5 A\n\n6 B", IgnoredLines::Shown, "1:# a|2:5 A|3:|4:6 B", 4,
       TableLimit::None},
      {"ignored lines passed over, still counted", "5 A\n# a\n\n6 B\n# c\n7 C",
       IgnoredLines::MayBePassedOver, "1:5 A|4:6 B|6:7 C", 6, TableLimit::None},
      {"an empty file has one line", "", IgnoredLines::MayBePassedOver, "1:", 1, TableLimit::None},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    writeFile(dir / "units.txt", c.bytes);
    DefinitionReader reader;
    ASSERT_TRUE(reader.openDefinitionFile((dir / "units.txt").u8string().c_str()));
    // New for each row, so that definitions do not add up towards a limit.
    UnitTable table;
    Seen seen;
    const LoadEnd end = forEachDefinition(reader, table, c.ignored, seen);
    EXPECT_EQ(seen.events, c.events);
    EXPECT_EQ(end.lineCount, c.lineCount);
    EXPECT_EQ(end.limit, c.limit);
  }
}

TEST(DefinitionLoaderTest, StopsAfterTheLineThatReachesALimit) {
  TempDir dir;
  writeFile(dir / "units.txt", manyCategories(MaxCategories + 1) + "5 A\n");
  DefinitionReader reader;
  ASSERT_TRUE(reader.openDefinitionFile((dir / "units.txt").u8string().c_str()));
  UnitTable table;
  Seen seen;
  const LoadEnd end = forEachDefinition(reader, table, IgnoredLines::MayBePassedOver, seen);
  const std::string last = "|21:0 C!";
  EXPECT_EQ(seen.events.substr(seen.events.size() - last.size()), last);
  EXPECT_EQ(end.lineCount, MaxCategories + 1);
  EXPECT_EQ(end.limit, TableLimit::Categories);
  EXPECT_EQ(table.categoryCount, MaxCategories);
  EXPECT_EQ(table.unitCount, 0);
}

TEST(DefinitionLoaderTest, ShowsNoLineThatAFailedReadCuts) {
  TempDir dir;
  DefinitionReader reader;
  ASSERT_TRUE(reader.openDefinitionFile(dir.path().u8string().c_str()));  // a directory
  UnitTable table;
  Seen seen;
  const LoadEnd end = forEachDefinition(reader, table, IgnoredLines::Shown, seen);
  EXPECT_TRUE(reader.readFailed());
  // An empty file shows "1:" and counts one line; a failed read shows and counts none.
  EXPECT_EQ(seen.events, "");
  EXPECT_EQ(end.lineCount, 0);
}

}  // namespace
}  // namespace vozavav
