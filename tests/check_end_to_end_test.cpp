// Runs the real checker in scratch directories, and the real converter beside
// it on the same files.
#include <gtest/gtest.h>

#include <filesystem>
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

struct FailedWriteCase {
  const char* why;
  testing::Stdout out;
  std::string definitions;
  const char* reason;
};

TEST(CheckEndToEndTest, AFailedWriteIsStatusTwo) {
  std::string manyFindings;  // more than the output buffer holds: written before the end
  for (int i = 0; i < 5000; ++i) manyFindings += "5\r\n";
  const FailedWriteCase cases[] = {
      {"a clean file, a full device", testing::Stdout::Full, "0 C\r\n1 u\r\n",
       "No space left on device"},
      {"many findings, a full device", testing::Stdout::Full, manyFindings,
       "No space left on device"},
      // Exits with a failure rather than dying by SIGPIPE.
      {"many findings, a pipe nobody reads", testing::Stdout::BrokenPipe, manyFindings,
       "Broken pipe"},
  };
  for (const FailedWriteCase& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    writeFile(dir / "units.txt", c.definitions);
    const ProgramRun run = testing::runProgram(VOZAVAV_CHECK_EXECUTABLE, dir.path(), {c.out});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, std::string("vozavav-check: cannot write the findings: ") + c.reason + "\n");
  }
}

// The lines of `text`, each without its LF (and CR, if any).
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// "53 units in 8 categories" (or "1 unit in 1 category") -> "53/8"; "" for
// text of another form.
std::string storedCounts(const std::string& text) {
  const std::size_t units = text.find_first_not_of("0123456789");
  const std::size_t in = text.find(" in ");
  if (units == 0 || units == std::string::npos || in == std::string::npos ||
      !(startsWith(text.substr(units), " unit"))) {
    return {};
  }
  const std::size_t categories = text.find_first_not_of("0123456789", in + 4);
  if (categories == in + 4 || !startsWith(text.substr(categories), " categor")) return {};
  return text.substr(0, units) + "/" + text.substr(in + 4, categories - in - 4);
}

// What the converter reports, line by line: the numbers of its wrong lines,
// and "limit" for a reached limit; then its summary's two counts.
std::vector<std::string> converterReport(const std::string& transcript) {
  std::vector<std::string> report;
  const std::string wrong = "Wrong data in line ";
  for (const std::string& line : linesOf(transcript)) {
    if (startsWith(line, wrong)) report.push_back(line.substr(wrong.size()));
    if (line == "Too many categories!" || line == "Too many units!") report.emplace_back("limit");
    const std::string counts = storedCounts(line);
    if (!counts.empty()) report.push_back(counts);
  }
  return report;
}

// The same from the checker's output: its errors, the limit told by its
// message, and what it says the converter would store.
std::vector<std::string> checkerReport(const std::string& output) {
  std::vector<std::string> report;
  const std::string file = "units.txt:";
  const std::string store = "; vozavav would store ";
  for (const std::string& line : linesOf(output)) {
    if (startsWith(line, file) && line.find(": error: ") != std::string::npos) {
      const bool limit = line.find("lines after this one are not read") != std::string::npos;
      report.push_back(limit ? "limit"
                             : line.substr(file.size(), line.find(':', file.size()) - file.size()));
    }
    const std::size_t summary = line.find(store);
    if (summary != std::string::npos)
      report.push_back(storedCounts(line.substr(summary + store.size())));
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
