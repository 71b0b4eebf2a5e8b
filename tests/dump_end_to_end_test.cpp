// Runs the real decompiler, and the real converter on what it prints, in
// scratch directories.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace vozavav {
namespace {

namespace fs = std::filesystem;
using testing::convertedTable;
using testing::ProgramRun;
using testing::readFile;
using testing::RunOptions;
using testing::Stdout;
using testing::TempDir;
using testing::writeFile;

// With no arguments the tool reads vara.uni in `dir`, so tests that name no file must write the
// table under that name.
ProgramRun runDump(const fs::path& dir, const std::vector<std::string>& arguments = {},
                   Stdout out = Stdout::Captured) {
  return testing::runProgram(VOZAVAV_DUMP_EXECUTABLE, dir, RunOptions(out, arguments));
}

struct RoundTripCase {
  const char* why;
  std::string definitions;
};

// Gives 20 categories of 20 units, which is exactly 400 units, and then one more unit, at which
// the converter stops. The factor grows by 1.9 each time, so a unit that is lost or moved changes
// the table. The largest is about 10 to the power 111, and its line of some 127 characters stays
// below the 255 at which lines are cut.
std::string fullDefinitions() {
  std::string text;
  double factor = 1.0;
  for (int category = 1; category <= 20; ++category) {
    text += "0 Category " + std::to_string(category) + "\r\n";
    for (int unit = 1; unit <= 20; ++unit) {
      factor *= 1.9;
      text += std::to_string(factor) + " unit " + std::to_string(unit) + "\r\n";
    }
  }
  return text + "1 one unit too many\r\n";
}

TEST(DumpEndToEndTest, ConvertingTheDumpGivesBackTheSameTable) {
  // The row with a NUL inside a name passes the length 14, as the literal would otherwise end at
  // that byte: five bytes before the NUL, six after it, then CR LF.
  const RoundTripCase cases[] = {
      {"metric",
       "0 Length\r\n1 metre\r\n1000 kilometre\r\n0.0254 inch\r\n"
       "0 Mass\r\n1 kilogram\r\n0.45359237 pound\r\n"},
      {"an empty table", ""},
      {"units before the first category",
       "2.5e+2 Early\nto be ignored\n3 Also\r0 Only\r\n1e$A Late"},
      {"names with spaces, empty and of 16 bytes",
       "0 \r\n5  lead\r\n6 trail  \r\n7 a\tb c\r\n8 \r\n"
       "0 ABCDEFGHIJKLMNOPQRST\r\n1 0123456789abcdef\r\n2 1 2 3\r\n" +
           std::string("3 nul\0inside\r\n", 14) + "4 \xe9t\xe9\r\n"},
      {"subnormal and largest factors",
       "0 Extremes\r\n4.9406564584124654e-324 smallest\r\n1e-310 subnormal\r\n"
       "2.2250738585072014E-308 least normal\r\n1.7976931348623157e308 largest\r\n"
       "1e$FFFFFFFF tenth\r\n00012.50 padded\r\n"},
      {"wrong lines and a value rounding to zero",
       "0 A\r\n5\r\n1,5 X\r\n1e-400 zero is a category\r\n2 B\r\n\x1a"
       "3 never read\r\n"},
      {"20 categories, 400 units and a line past the limit", fullDefinitions()},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    // Definitions become a table, the dump turns it back into definitions, and those are converted
    // again. Tables are compared rather than texts, because the dump adds comments of its own and
    // cannot bring back lines that never reached the table.
    const std::string table = convertedTable(c.definitions);
    writeFile(dir / "vara.uni", table);
    const ProgramRun dump = runDump(dir.path());
    EXPECT_EQ(dump.status, 0);
    EXPECT_EQ(dump.err, "");
    EXPECT_EQ(convertedTable(dump.out), table);
  }
}

TEST(DumpEndToEndTest, PrintsTheNamedFile) {
  TempDir dir;
  // There is no vara.uni in this directory, so the expected text can only come from the named
  // file.
  writeFile(dir / "other.uni", convertedTable("0 Length\r\n1000 kilometre\r\n"));
  const std::string expected =
      "; Unit definitions for vozavav, recovered from a unit table by vozavav-dump.\r\n"
      "; Categories: 1, units: 1.\r\n"
      "0 Length\r\n"
      "1000 kilometre\r\n";
  EXPECT_EQ(runDump(dir.path(), {"other.uni"}).out, expected);
  // The same table is stored under a name that looks like an option. After "--" it must be opened
  // as a file, not answered with the usage.
  writeFile(dir / "-h", readFile(dir / "other.uni"));
  EXPECT_EQ(runDump(dir.path(), {"--", "-h"}).out, expected);
}

TEST(DumpEndToEndTest, RefusesMalformedAndMissingTables) {
  TempDir dir;
  std::string table = convertedTable("0 Length\r\n1 metre\r\n");
  // A record takes 26 bytes, so the second begins at offset 26 and its name length is the byte
  // after that. 17 is the smallest length that must be refused.
  table[26 + 1] = 17;  // the unit's name length
  writeFile(dir / "vara.uni", table);
  ProgramRun run = runDump(dir.path());
  EXPECT_EQ(run.status, 1);
  // The first record is still good, yet nothing of it is printed: a malformed table gives a
  // message and no partial definitions.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "vozavav-dump: vara.uni: not a unit table: record 2: name length 17, more than 16\n");

  run = runDump(dir.path(), {"missing.uni"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "vozavav-dump: missing.uni: No such file or directory\n");

  // A file name is shown escaped, so that the message stays one line.
  run = runDump(dir.path(), {"a\nb.uni\x1b[31m"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "vozavav-dump: a<U+000A>b.uni<U+001B>[31m: No such file or directory\n");
}

// A terminal gets names it only shows, as ls shows file names; a pipe or a
// file gets their bytes, which make the same table again.
TEST(DumpEndToEndTest, ShowsNamesEscapedOnATerminalOnly) {
  TempDir dir;
  // An escape sequence, a C1 control, a right-to-left override, a tab and a
  // byte that is not UTF-8.
  const std::string table = convertedTable(
      "0 a\x1b[2Jb\r\n"
      "1 \xc2\x9b\xe2\x80\xae\tx\xff\r\n");  // NOLINT(misc-misleading-bidirectional)
  writeFile(dir / "vara.uni", table);
  const std::string opening =
      "; Unit definitions for vozavav, recovered from a unit table by vozavav-dump.\r\n"
      "; Categories: 1, units: 1.\r\n";
  // Both runs read the same table and differ only in where standard output goes, so any difference
  // in the text comes from that.
  const ProgramRun terminal = runDump(dir.path(), {}, Stdout::Terminal);
  EXPECT_EQ(terminal.status, 0);
  // The bytes c2 9b decode to U+009B and e2 80 ae to U+202E, so each sequence is shown as one code
  // point. The ff decodes to nothing and is shown as the bare byte <FF>. The tab is escaped too,
  // but the CR LF that ends each line is not.
  EXPECT_EQ(terminal.out, opening + "0 a<U+001B>[2Jb\r\n1 <U+009B><U+202E><U+0009>x<FF>\r\n");
  const ProgramRun piped = runDump(dir.path());
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out,
            opening +
                "0 a\x1b[2Jb\r\n"
                "1 \xc2\x9b\xe2\x80\xae\tx\xff\r\n");  // NOLINT(misc-misleading-bidirectional)
}

// The tool reads one table: a second file is a wrong command line.
TEST(DumpEndToEndTest, RefusesASecondFile) {
  TempDir dir;
  // Neither file exists, yet the message is about their number: the command line is judged before
  // a file is looked for. Status 2 sets this apart from the 1 given for a table that cannot be
  // read.
  const ProgramRun run = runDump(dir.path(), {"a.uni", "b.uni"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "vozavav-dump: more than one file given\n"
            "Try 'vozavav-dump --help' for more information.\n");
}

}  // namespace
}  // namespace vozavav
