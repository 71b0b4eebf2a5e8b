// Runs both tools, vozavav-check and vozavav-dump, in scratch directories, on
// what they share: their command line, "-" for the standard input, and a
// standard output that cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"

namespace vozavav {
namespace {

using testing::convertedTable;
using testing::ProgramRun;
using testing::RunOptions;
using testing::Stdout;
using testing::TempDir;
using testing::writeFile;

struct Tool {
  const char* name;
  const char* program;
  // The status of a file that cannot be read or an output that cannot be
  // written, as the tool's manual says.
  int failureStatus;
  const char* usageLine;  // the first of its usage
};

// The tests' names carry the tool's name, the same in every run, rather
// than the bytes of the structure, which hold pointers.
// NOLINTNEXTLINE(readability-identifier-naming): named as GoogleTest looks it up
void PrintTo(const Tool& tool, std::ostream* out) { *out << tool.name; }

const Tool Check{"vozavav-check", VOZAVAV_CHECK_EXECUTABLE, 2,
                 "Usage: vozavav-check [OPTION]... [FILE]...\n"};
const Tool Dump{"vozavav-dump", VOZAVAV_DUMP_EXECUTABLE, 1,
                "Usage: vozavav-dump [OPTION]... [FILE]\n"};

class EveryToolTest : public ::testing::TestWithParam<Tool> {};

INSTANTIATE_TEST_SUITE_P(BothTools, EveryToolTest, ::testing::Values(Check, Dump),
                         [](const ::testing::TestParamInfo<Tool>& tool) {
                           return std::string(tool.param.name == Check.name ? "Check" : "Dump");
                         });

// "-h" or "--help" anywhere before "--" asks for the usage, whatever else is
// given, and so does "/?" alone; an unknown option is refused in two lines,
// as it is shown.
TEST_P(EveryToolTest, AnswersHelpAndRefusesAnUnknownOption) {
  const Tool& tool = GetParam();
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--help"}, {"a.file", "-h"}, {"/?"}}) {
    SCOPED_TRACE(arguments.back());
    TempDir dir;
    const ProgramRun run = testing::runProgram(tool.program, dir.path(), {{}, arguments});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind(tool.usageLine, 0), 0U) << run.out;
    EXPECT_EQ(run.err, "");
  }
  const struct {
    std::string argument;
    std::string shown;
  } refused[] = {{"-x", "-x"}, {"-\x1b[31m", "-<U+001B>[31m"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.shown);
    TempDir dir;
    const ProgramRun run = testing::runProgram(tool.program, dir.path(), {{}, {c.argument}});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string(tool.name) + ": unknown option '" + c.shown + "'\nTry '" +
                           tool.name + " --help' for more information.\n");
  }
}

// The usage or the version that cannot be written fails as any other
// output of the tool does, rather than dying by SIGPIPE.
TEST_P(EveryToolTest, AnAnswerThatCannotBeWrittenFailsAsTheToolsOutputDoes) {
  const Tool& tool = GetParam();
  const struct {
    const char* option;
    const char* what;
  } answers[] = {{"--help", "usage"}, {"--version", "version"}};
  const struct {
    Stdout out;
    const char* reason;
  } outputs[] = {{Stdout::Full, "No space left on device"}, {Stdout::BrokenPipe, "Broken pipe"}};
  for (const auto& answer : answers) {
    for (const auto& output : outputs) {
      SCOPED_TRACE(std::string(answer.option) + ", " + output.reason);
      TempDir dir;
      const ProgramRun run =
          testing::runProgram(tool.program, dir.path(), {output.out, {answer.option}});
      EXPECT_EQ(run.status, tool.failureStatus);
      EXPECT_EQ(run.err, std::string(tool.name) + ": cannot write the " + answer.what + ": " +
                             output.reason + "\n");
    }
  }
}

// A file that could not be read from the standard input is named <stdin>.
TEST_P(EveryToolTest, AStandardInputThatCannotBeReadIsNamedStdin) {
  const Tool& tool = GetParam();
  TempDir dir;
  RunOptions fromDirectory({}, {"--", "-"});
  fromDirectory.input = dir.path();
  const ProgramRun run = testing::runProgram(tool.program, dir.path(), fromDirectory);
  EXPECT_EQ(run.status, tool.failureStatus);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, std::string(tool.name) + ": <stdin>: Is a directory\n");
}

// A FIFO opens at once, and with no writer reads as empty, as an empty
// file does; a pipe from a command, <(...), is read to its end, as the
// file the command reads. Each run is given ten seconds, so that a tool that
// waits fails instead of hanging the test.
TEST_P(EveryToolTest, ReadsPipesAndFifosWithoutWaitingForAWriter) {
  const Tool& tool = GetParam();
  const std::string definitions = "0 Length\r\n1 metre\r\n";
  TempDir dir;
  writeFile(dir / "file",
            tool.program == Check.program ? definitions : convertedTable(definitions));
  writeFile(dir / "input", "");
  RunOptions options({}, {"input"});
  options.timeLimitSeconds = 10;
  const ProgramRun empty = testing::runProgram(tool.program, dir.path(), options);
  std::filesystem::remove(dir / "input");
  ASSERT_EQ(::mkfifo((dir / "input").c_str(), 0600), 0);
  const ProgramRun fifo = testing::runProgram(tool.program, dir.path(), options);
  EXPECT_EQ(fifo.status, empty.status);
  EXPECT_EQ(fifo.out, empty.out);
  EXPECT_EQ(fifo.err, empty.err);

  const ProgramRun file = testing::runProgram(tool.program, dir.path(), {{}, {"file"}});
  RunOptions substituted({}, {"-c", "exec \"$0\" <(cat file)", tool.program});
  substituted.timeLimitSeconds = 10;
  const ProgramRun piped = testing::runProgram("/bin/bash", dir.path(), substituted);
  EXPECT_EQ(piped.status, file.status);
  EXPECT_EQ(piped.out, file.out);
  EXPECT_EQ(piped.err, file.err);
}

struct StandardInputCase {
  const char* why;
  const Tool& tool;
  std::vector<std::string> arguments;
  std::string input;  // the standard input's bytes
  std::string dash;   // the bytes of the file named "-"
  int status;
  std::string out;
  std::string err;
};

// A FILE of "-" is the standard input, named <stdin>; a file of that name is
// read as "./-".
TEST(ToolEndToEndTest, DashIsTheStandardInputAndDotSlashDashAFile) {
  const std::string dumpOpening =
      "; Unit definitions for vozavav, recovered from a unit table by vozavav-dump.\r\n";
  const std::string checkedDash = "5\r\n";
  const StandardInputCase cases[] = {
      {"check reads -",
       Check,
       {"-"},
       "0 L\r\n1,5 x\r\n",
       checkedDash,
       1,
       "<stdin>:1:3: warning: category \"L\" has no units [empty-category]\n"
       "<stdin>:2:2: error: a comma cannot appear in a number: the decimal mark is a point "
       "[comma-decimal-mark]\n"
       "1 error, 1 warning; vozavav would store 0 units in 1 category\n",
       ""},
      {"check reads ./-",
       Check,
       {"./-"},
       "0 L\r\n1,5 x\r\n",
       checkedDash,
       1,
       "./-:1:2: error: no space after the number, so the line has no name [no-space]\n"
       "./-:1:2: warning: the file defines no category and no unit: vozavav would replace the "
       "table with an empty one [empty-table]\n"
       "1 error, 1 warning; vozavav would store 0 units in 0 categories\n",
       ""},
      {"dump reads -",
       Dump,
       {"-"},
       convertedTable("0 Length\r\n1 metre\r\n"),
       convertedTable("0 Mass\r\n"),
       0,
       dumpOpening + "; Categories: 1, units: 1.\r\n0 Length\r\n1 metre\r\n",
       ""},
      {"dump reads ./-",
       Dump,
       {"./-"},
       convertedTable("0 Length\r\n1 metre\r\n"),
       convertedTable("0 Mass\r\n"),
       0,
       dumpOpening + "; Categories: 1, units: 0.\r\n0 Mass\r\n",
       ""},
      {"dump refuses a standard input that is no table",
       Dump,
       {"-"},
       "xyz",
       convertedTable("0 Mass\r\n"),
       1,
       "",
       "vozavav-dump: <stdin>: not a unit table: record 1: incomplete: the file is 3 bytes "
       "long, not a multiple of 26\n"},
  };
  for (const StandardInputCase& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    writeFile(dir / "input", c.input);
    writeFile(dir / "-", c.dash);
    RunOptions options({}, c.arguments);
    options.input = dir / "input";
    const ProgramRun run = testing::runProgram(c.tool.program, dir.path(), options);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

struct FailedWriteCase {
  const char* why;
  const Tool& tool;
  Stdout out;
  const char* file;  // the tool's default file
  std::string bytes;
  std::string message;
};

// Output that cannot be written, at the end or once the buffer is full,
// fails with the status the tool's manual gives, rather than dying by SIGPIPE.
TEST(ToolEndToEndTest, AFailedWriteIsReported) {
  std::string manyFindings;  // more than the output buffer holds: written before the end
  for (int i = 0; i < 5000; ++i) manyFindings += "5\r\n";
  const std::string table = convertedTable("0 Length\r\n1 metre\r\n");
  const std::string full = "No space left on device\n";
  const std::string brokenPipe = "Broken pipe\n";
  const FailedWriteCase cases[] = {
      {"check: a clean file, a full device", Check, Stdout::Full, "units.txt", "0 C\r\n1 u\r\n",
       "vozavav-check: cannot write the findings: " + full},
      {"check: many findings, a full device", Check, Stdout::Full, "units.txt", manyFindings,
       "vozavav-check: cannot write the findings: " + full},
      {"check: many findings, a pipe nobody reads", Check, Stdout::BrokenPipe, "units.txt",
       manyFindings, "vozavav-check: cannot write the findings: " + brokenPipe},
      {"dump: a full device", Dump, Stdout::Full, "vara.uni", table,
       "vozavav-dump: cannot write the definitions: " + full},
      {"dump: a pipe nobody reads", Dump, Stdout::BrokenPipe, "vara.uni", table,
       "vozavav-dump: cannot write the definitions: " + brokenPipe},
  };
  for (const FailedWriteCase& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    writeFile(dir / c.file, c.bytes);
    const ProgramRun run = testing::runProgram(c.tool.program, dir.path(), {c.out});
    EXPECT_EQ(run.status, c.tool.failureStatus);
    EXPECT_EQ(run.err, c.message);
  }
}

}  // namespace
}  // namespace vozavav
