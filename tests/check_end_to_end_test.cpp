// Runs the real checker in scratch directories, and the real converter beside
// it on the same files.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace vozavav {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::readFile;
using testing::RunOptions;
using testing::TempDir;
using testing::writeFile;

ProgramRun runCheck(const fs::path& dir, const std::vector<std::string>& arguments = {}) {
  return testing::runProgram(VOZAVAV_CHECK_EXECUTABLE, dir, RunOptions({}, arguments));
}

TEST(CheckEndToEndTest, PrintsFindingsInTheGnuFormatThenASummary) {
  TempDir dir;
  writeFile(dir / "my units.txt", "0 Length\r\n1,5 X\r\n1 metre\r\n2 metre\r\n");
  const ProgramRun run = runCheck(dir.path(), {"my units.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "my units.txt:2:2: error: a comma cannot appear in a number: the decimal mark is a "
            "point\n"
            "my units.txt:4:3: warning: unit \"metre\" has the same name as that in line 3, in "
            "the same category\n"
            "1 error, 1 warning; vozavav would store 2 units in 1 category\n");
  EXPECT_EQ(run.err, "");
}

struct StatusCase {
  const char* why;
  std::string definitions;
  std::vector<std::string> arguments;
  int status;
  std::string summary;  // the last line
};

TEST(CheckEndToEndTest, ExitStatusSaysWhetherTheFileIsClean) {
  const StatusCase cases[] = {
      {"clean",
       "0 C\r\n1 u\r\n",
       {},
       0,
       "0 errors, 0 warnings; vozavav would store 1 unit in 1 category"},
      {"an empty file",
       "",
       {},
       0,
       "0 errors, 0 warnings; vozavav would store 0 units in 0 categories"},
      {"warnings only",
       "0 C\r\n1 u \r\n2 v \r\n",
       {},
       0,
       "0 errors, 2 warnings; vozavav would store 2 units in 1 category"},
      {"warnings fail under --strict",
       "0 C\r\n1 u \r\n",
       {"--strict"},
       1,
       "0 errors, 1 warning; vozavav would store 1 unit in 1 category"},
      {"clean under --strict",
       "0 C\r\n1 u\r\n",
       {"--strict", "--", "units.txt"},
       0,
       "0 errors, 0 warnings; vozavav would store 1 unit in 1 category"},
      {"errors",
       "0 C\r\n5\r\n5\r\n",
       {},
       1,
       "2 errors, 1 warning; vozavav would store 0 units in 1 category"},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    writeFile(dir / "units.txt", c.definitions);
    const ProgramRun run = runCheck(dir.path(), c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, "");
    ASSERT_FALSE(run.out.empty());
    const std::size_t lastLine = run.out.rfind('\n', run.out.size() - 2);
    EXPECT_EQ(run.out.substr(lastLine == std::string::npos ? 0 : lastLine + 1), c.summary + "\n");
  }
}

struct TroubleCase {
  const char* why;
  std::vector<std::string> arguments;
  std::string errorStart;  // how standard error begins
};

TEST(CheckEndToEndTest, AnUnreadableFileOrAWrongCommandLineIsStatusTwo) {
  const TroubleCase cases[] = {
      {"no units.txt", {}, "vozavav-check: units.txt: No such file or directory\n"},
      {"a missing file",
       {"missing.txt"},
       "vozavav-check: missing.txt: No such file or directory\n"},
      {"a directory", {"sub"}, "vozavav-check: sub: Is a directory\n"},
      {"an unknown option", {"-x"}, "vozavav-check: unknown option '-x'\nUsage: vozavav-check"},
      {"two files", {"a.txt", "b.txt"}, "vozavav-check: more than one file given\nUsage:"},
  };
  for (const TroubleCase& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    fs::create_directory(dir / "sub");
    const ProgramRun run = runCheck(dir.path(), c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind(c.errorStart, 0), 0u) << run.err;
  }

  TempDir dir;
  const ProgramRun help = runCheck(dir.path(), {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: vozavav-check [--strict] [FILE]\n", 0), 0u) << help.out;
  writeFile(dir / "-h", "5\r\n");
  EXPECT_EQ(runCheck(dir.path(), {"--", "-h"}).out.rfind("-h:1:2: error: ", 0), 0u);
}

// What the converter reports, line by line: the numbers of its wrong lines,
// and "limit" for a reached limit; then its summary's two counts.
std::vector<std::string> converterReport(const std::string& transcript) {
  std::vector<std::string> report;
  const std::regex wrong("Wrong data in line (\\d+)\r");
  const std::regex limit("Too many (categories|units)!\r");
  const std::regex summary("(\\d+) units in (\\d+) categories\r");
  std::smatch match;
  std::size_t start = 0;
  for (std::size_t end; (end = transcript.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string line = transcript.substr(start, end - start);
    if (std::regex_match(line, match, wrong)) report.push_back(match[1]);
    if (std::regex_match(line, match, limit)) report.emplace_back("limit");
    if (std::regex_match(line, match, summary))
      report.push_back(match[1].str() + "/" + match[2].str());
  }
  return report;
}

// The same from the checker's output: its errors, the limit told by its
// message, and what it says the converter would store.
std::vector<std::string> checkerReport(const std::string& output) {
  std::vector<std::string> report;
  const std::regex error(R"(units\.txt:(\d+):\d+: error: (.*))");
  const std::regex summary(".*; vozavav would store (\\d+) units? in (\\d+) categor(y|ies)");
  std::smatch match;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = output.substr(start, end - start);
    if (std::regex_match(line, match, error)) {
      const bool limit =
          match[2].str().find("lines after this one are not read") != std::string::npos;
      report.push_back(limit ? "limit" : match[1].str());
    }
    if (std::regex_match(line, match, summary))
      report.push_back(match[1].str() + "/" + match[2].str());
  }
  return report;
}

std::string manyCategories() {
  std::string text;
  for (int i = 1; i <= 21; ++i) text += "0 C" + std::to_string(i) + "\r\n1 u\r\n1,5 x\r\n";
  return text;
}

TEST(CheckEndToEndTest, ErrorsAreTheConvertersWrongLinesAndLimit) {
  const std::vector<std::string> files = {readFile(VOZAVAV_EXAMPLES "/units.txt"),
                                          readFile(VOZAVAV_EXAMPLES "/traps.txt"),
                                          manyCategories()};
  for (const std::string& definitions : files) {
    SCOPED_TRACE(definitions.substr(0, 60));
    ASSERT_FALSE(definitions.empty());
    TempDir dir;
    writeFile(dir / "units.txt", definitions);
    const ProgramRun converted = testing::runProgram(VOZAVAV_EXECUTABLE, dir.path());
    const ProgramRun checked = runCheck(dir.path());
    ASSERT_EQ(converted.status, 0);
    const std::vector<std::string> expected = converterReport(converted.out);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(checkerReport(checked.out), expected);
    EXPECT_EQ(checked.status, expected.size() > 1 ? 1 : 0);
  }
}

}  // namespace
}  // namespace vozavav
