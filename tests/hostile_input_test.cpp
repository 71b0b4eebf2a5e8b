// Runs the real converter on definition files made to hurt it: a huge line,
// NUL bytes, nothing but line ends, a million lines, every byte value. It
// must convert each as usual, without crashing, hanging or holding more
// memory than it does for an empty file.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace vozavav {
namespace {

using testing::normalTranscript;
using testing::ProgramRun;
using testing::readFile;
using testing::record;
using testing::RunOptions;
using testing::Sanitized;
using testing::TempDir;
using testing::writeFile;

// A run that takes longer than this many seconds has hung.
constexpr unsigned RunTimeLimit = 60;

// How much more than on an empty file the converter may hold at its peak:
// well under the size of any input below, so holding one would show.
constexpr long ExtraMemoryKiB = 2048;

// Runs the converter in `dir`, its console captured, and measures the most
// memory it held.
ProgramRun runConverter(const std::filesystem::path& dir) {
  RunOptions options;
  options.timeLimitSeconds = RunTimeLimit;
  return testing::runProgram(VOZAVAV_EXECUTABLE, dir, options);
}

std::string repeated(const std::string& piece, std::size_t count) {
  std::string bytes;
  bytes.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) bytes += piece;
  return bytes;
}

// Every byte value but ^Z starts a line " N"; then ^Z ends the input before
// a line that would count.
std::string everyByteAtLineStart() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) {
    if (value != 0x1a) bytes += static_cast<char>(value) + std::string(" N\r\n");
  }
  return bytes + "\x1a N\r\n1 After\r\n";
}

struct HostileCase {
  const char* why;
  std::string (*definitions)();
  std::vector<std::string> wrongLines;
  std::string summary;
  std::string table;
};

TEST(HostileInputTest, ConvertsInBoundedTimeAndMemory) {
  const std::string xs(16, 'x');
  const HostileCase cases[] = {
      {"a 5 MB line is cut to its first bytes",
       [] { return "0 C\r\n5 " + std::string(5 << 20, 'x') + "\r\n1 U\r\n"; },
       {},
       "2 units in 1 categories",
       record(0, "C", 0) + record(1, xs, 0x4014000000000000) + record(1, "U", 0x3FF0000000000000)},
      {"a 5 MB number with no line end is a wrong line",
       [] { return "1" + std::string(5 << 20, '0'); },
       {"Wrong data in line 1"},
       "0 units in 0 categories",
       ""},
      {"NUL is an ordinary byte, in a name and in a number field",
       [] {
         const char bytes[] = "0 A\0B\r\n\0\0\0\r\n1\0 X\r\n2 \0\r\n";
         return std::string(bytes, sizeof bytes - 1);
       },
       {"Wrong data in line 3"},
       "1 units in 1 categories",
       record(0, std::string("A\0B", 3), 0) + record(1, std::string(1, '\0'), 0x4000000000000000)},
      {"a million CRs are a million empty lines",
       [] { return std::string(1000000, '\r'); },
       {},
       "0 units in 0 categories",
       ""},
      {"a million LFs are a million empty lines",
       [] { return std::string(1000000, '\n'); },
       {},
       "0 units in 0 categories",
       ""},
      {"a million comment lines, then a wrong one",
       [] { return repeated("comment\r\n", 1000000) + "5\r\n"; },
       {"Wrong data in line 1000001"},
       "0 units in 0 categories",
       ""},
      {"every byte value at the start of a line",
       everyByteAtLineStart,
       {},
       "9 units in 1 categories",
       record(0, "N", 0) + record(1, "N", 0x3FF0000000000000) + record(1, "N", 0x4000000000000000) +
           record(1, "N", 0x4008000000000000) + record(1, "N", 0x4010000000000000) +
           record(1, "N", 0x4014000000000000) + record(1, "N", 0x4018000000000000) +
           record(1, "N", 0x401C000000000000) + record(1, "N", 0x4020000000000000) +
           record(1, "N", 0x4022000000000000)},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir empty;
    writeFile(empty / "units.txt", "");
    TempDir dir;
    writeFile(dir / "units.txt", c.definitions());  // not held while the converter runs

    const ProgramRun baseline = runConverter(empty.path());
    const ProgramRun run = runConverter(dir.path());
    EXPECT_EQ(baseline.status, 0);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, normalTranscript(c.wrongLines, c.summary));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readFile(dir / "vara.uni"), c.table);
    // The sanitizers' own bookkeeping makes peak memory meaningless there.
    if (!Sanitized) {
      EXPECT_LE(run.peakMemoryKiB, baseline.peakMemoryKiB + ExtraMemoryKiB);
    }
  }
}

// The checker's SARIF log is written as the findings are found: on a
// 256 MiB file that draws a finding every 4 KiB, vozavav-check --format=sarif
// holds no more memory at its peak than on the first 64 KiB of it.
TEST(HostileInputTest, TheCheckersSarifLogTakesConstantMemory) {
  const std::string block = "1,5 x\n#" + std::string(4088, 'c') + "\n";
  TempDir dir;
  {
    // Written a block at a time: the test holds none of it while the
    // checker runs.
    std::ofstream large(dir / "large.txt", std::ios::binary);
    large << "0 Start\n";
    for (std::size_t size = 0; size < std::size_t{256} * 1024 * 1024; size += block.size()) {
      large << block;
    }
    ASSERT_TRUE(large.good());
  }
  std::string small = "0 Start\n";
  for (int i = 0; i < 16; ++i) small += block;
  writeFile(dir / "small.txt", small);

  const auto runSarif = [&](const char* file) {
    RunOptions options(testing::Stdout::Null, {"--format=sarif", file});
    options.timeLimitSeconds = RunTimeLimit;
    return testing::runProgram(VOZAVAV_CHECK_EXECUTABLE, dir.path(), options);
  };
  const ProgramRun baseline = runSarif("small.txt");
  const ProgramRun run = runSarif("large.txt");
  EXPECT_EQ(baseline.status, 1);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
  if (!Sanitized) {
    EXPECT_LE(run.peakMemoryKiB, baseline.peakMemoryKiB + ExtraMemoryKiB);
  }
}

}  // namespace
}  // namespace vozavav
