#include "definition_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_files.h"

namespace vozavav {
namespace {

using testing::TempDir;
using testing::writeFile;

struct ClassifyCase {
  std::string line;
  LineKind kind;
  std::string name;
  double factor;
};

TEST(ClassifyLineTest, ClassifiesEachKindOfLine) {
  const ClassifyCase cases[] = {
      {"0 Length", LineKind::Category, "Length", 0.0},
      {"00 X", LineKind::Category, "X", 0.0},
      {"0.0 X", LineKind::Category, "X", 0.0},
      {"0e5 X", LineKind::Category, "X", 0.0},
      {"0. X", LineKind::Category, "X", 0.0},
      {"1e-400 X", LineKind::Category, "X", 0.0},  // non-zero, but 0.0 as a double
      {"1000 Kilometre", LineKind::Unit, "Kilometre", 1000.0},
      {"2.5E-3 X", LineKind::Unit, "X", 0.0025},
      {"2.5e+2 X", LineKind::Unit, "X", 250.0},
      {"1e$A X", LineKind::Unit, "X", 1e10},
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
      {"5", LineKind::Wrong, "", 0.0},     // no space
      {"5\tX", LineKind::Wrong, "", 0.0},  // a tab is not the separator
      {"1,5 X", LineKind::Wrong, "", 0.0},
      {"1.5.2 X", LineKind::Wrong, "", 0.0},
      {"1e X", LineKind::Wrong, "", 0.0},
      {"1e+ X", LineKind::Wrong, "", 0.0},
      {"1x X", LineKind::Wrong, "", 0.0},
      {"1e4999 X", LineKind::Wrong, "", 0.0},  // exponent out of range
      {"1e400 X", LineKind::Wrong, "", 0.0},   // past the largest double
  };
  for (const ClassifyCase& c : cases) {
    SCOPED_TRACE(c.line);
    const DefinitionLine result = classifyLine(c.line);
    EXPECT_EQ(result.kind, c.kind);
    if (c.kind == LineKind::Category || c.kind == LineKind::Unit) {
      EXPECT_EQ(result.name, c.name);
      EXPECT_EQ(result.factor, c.factor);
    }
  }
}

// Reads every line of a file holding `bytes`, as the converter does.
std::vector<std::string> readAllLines(const std::string& bytes) {
  TempDir dir;
  writeFile(dir / "units.txt", bytes);
  DefinitionReader reader;
  EXPECT_TRUE(reader.openDefinitionFile((dir / "units.txt").u8string().c_str()));
  std::vector<std::string> lines;
  do {
    lines.emplace_back(reader.readDefinitionLine());
  } while (!reader.definitionFileAtEnd());
  EXPECT_FALSE(reader.readFailed());
  return lines;
}

struct ReadCase {
  const char* why;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST(DefinitionReaderTest, SplitsLines) {
  const std::string long300(300, 'x');
  const std::string cut255(255, 'x');
  const ReadCase cases[] = {
      {"an empty file still gives one line", "", {""}},
      {"CR LF", "5 A\r\n6 B\r\n", {"5 A", "6 B"}},
      {"CR alone", "5 A\r6 B\r", {"5 A", "6 B"}},
      {"LF alone", "5 A\n6 B\n", {"5 A", "6 B"}},
      {"mixed ends", "1 A\r\n2 B\n3 C\r4 D", {"1 A", "2 B", "3 C", "4 D"}},
      {"CR LF then LF is an empty line", "5 A\r\n\n6 B\r\n", {"5 A", "", "6 B"}},
      {"LF CR is two line ends", "5 A\n\r6 B", {"5 A", "", "6 B"}},
      {"last line without an end", "5 A\r\n6 B", {"5 A", "6 B"}},
      {"only line ends", "\r\r\n\n", {"", "", ""}},
      {"^Z in the middle ends the input",
       "5 A\r\n6 B\x1a"
       "7 C\r\n",
       {"5 A", "6 B"}},
      {"^Z after the last line adds none", "5 A\r\n\x1a", {"5 A"}},
      {"^Z first",
       "\x1a"
       "5 A",
       {""}},
      {"a long line is cut", long300 + "\r\n5 A", {cut255, "5 A"}},
      {"NUL is an ordinary byte", std::string("5 A\0B\r\n", 7), {std::string("5 A\0B", 5)}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(readAllLines(c.bytes), c.lines);
  }
}

TEST(DefinitionReaderTest, LineEndsAcrossBlockBoundaries) {
  // A CR that ends one block and the LF that begins the next are one line end.
  const std::string first(ReadBlockSize - 1, 'a');
  EXPECT_EQ(readAllLines(first + "\r\n5 A\r\n"),
            (std::vector<std::string>{std::string(MaxLineLength, 'a'), "5 A"}));
  // A line whose bytes straddle two blocks is whole.
  const std::string padding = std::string(ReadBlockSize - 3, 'b') + "\n";
  EXPECT_EQ(readAllLines(padding + "5 Metre\r\n"),
            (std::vector<std::string>{std::string(MaxLineLength, 'b'), "5 Metre"}));
  // A ^Z that begins a block still ends the input.
  EXPECT_EQ(readAllLines(std::string(ReadBlockSize - 1, 'c') + "\n\x1a"
                                                               "5 A"),
            (std::vector<std::string>{std::string(MaxLineLength, 'c')}));
}

TEST(DefinitionReaderTest, ReportsFilesThatCannotBeOpenedOrRead) {
  TempDir dir;
  DefinitionReader reader;
  EXPECT_FALSE(reader.openDefinitionFile((dir / "missing.txt").u8string().c_str()));

  // A directory opens, but cannot be read.
  ASSERT_TRUE(reader.openDefinitionFile(dir.path().u8string().c_str()));
  EXPECT_EQ(reader.readDefinitionLine(), "");
  EXPECT_TRUE(reader.readFailed());
  EXPECT_TRUE(reader.definitionFileAtEnd());
}

}  // namespace
}  // namespace vozavav
