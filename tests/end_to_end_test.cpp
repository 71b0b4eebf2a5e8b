// Runs the real converter in scratch directories and checks the exact
// transcript, exit status and table bytes.
#include <fcntl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): for POSIX kill
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace vozavav {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

enum class Stdout {
  Captured,
  Closed,
  ClosedWithStdin,  // the first file the converter opens would get descriptor 0, the next 1
  Full,
  BrokenPipe,
};

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

struct Captures {
  TempDir dir;
  fs::path out = dir / "stdout";
  fs::path err = dir / "stderr";
};

// Starts the converter in `dir` with umask 022, standard input from
// /dev/null, standard error to `captures.err` and standard output as `mode`
// says. Returns its process id.
pid_t startConverter(const fs::path& dir, const Captures& captures, Stdout mode,
                     const std::vector<std::string>& arguments) {
  int brokenPipe[2] = {-1, -1};
  if (mode == Stdout::BrokenPipe) {
    EXPECT_EQ(::pipe(brokenPipe), 0);
    ::close(brokenPipe[0]);  // nobody will ever read
  }
  std::vector<std::string> argv = {VOZAVAV_EXECUTABLE};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> argvPointers;
  argvPointers.reserve(argv.size() + 1);
  for (std::string& argument : argv) argvPointers.push_back(argument.data());
  argvPointers.push_back(nullptr);

  const pid_t child = ::fork();
  if (child == 0) {
    ::umask(022);
    const int in = ::open("/dev/null", O_RDONLY);
    const int err = ::open(captures.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int out = -1;
    switch (mode) {
      case Stdout::Captured:
        out = ::open(captures.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        break;
      case Stdout::Full: out = ::open("/dev/full", O_WRONLY); break;
      case Stdout::BrokenPipe: out = brokenPipe[1]; break;
      case Stdout::Closed:
      case Stdout::ClosedWithStdin: break;
    }
    if (in < 0 || err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(125);
    if (mode == Stdout::ClosedWithStdin) {
      ::close(0);
    } else {
      ::dup2(in, 0);
    }
    ::dup2(err, 2);
    if (out >= 0) {
      ::dup2(out, 1);
    } else {
      ::close(1);
    }
    for (int fd : {in, out, err}) {
      if (fd > 2) ::close(fd);
    }
    ::execv(argvPointers[0], argvPointers.data());
    ::_exit(126);
  }
  if (brokenPipe[1] >= 0) ::close(brokenPipe[1]);
  return child;
}

// Waits for the converter and returns how it ended: its exit status, or
// 128 plus the signal that ended it.
RunResult finishConverter(pid_t child, const Captures& captures) {
  int waitStatus = 0;
  EXPECT_EQ(::waitpid(child, &waitStatus, 0), child);
  RunResult run;
  run.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
  run.out = readFile(captures.out);
  run.err = readFile(captures.err);
  return run;
}

RunResult runConverter(const fs::path& dir, Stdout mode = Stdout::Captured,
                       const std::vector<std::string>& arguments = {}) {
  const Captures captures;
  return finishConverter(startConverter(dir, captures, mode, arguments), captures);
}

std::string transcript(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

const std::vector<std::string> Opening = {
    "", "VOZAVAV 1.23", "", "Unit Conversion Setup for Vara", "", "Input: UNITS.TXT",
    "Output: VARA.UNI", ""};

std::string normalTranscript(const std::vector<std::string>& middle, const std::string& summary) {
  std::vector<std::string> lines = Opening;
  lines.insert(lines.end(), middle.begin(), middle.end());
  lines.insert(lines.end(), {summary, "New file VARA.UNI written to disk", "Done."});
  return transcript(lines);
}

// One record as the table file holds it, from its parts written out by hand.
std::string record(unsigned char categoryNumber, const std::string& name, std::uint64_t factorBits) {
  std::string bytes(1, static_cast<char>(categoryNumber));
  bytes += static_cast<char>(name.size());
  bytes += name + std::string(16 - name.size(), '\0');
  for (int i = 0; i < 8; ++i) bytes += static_cast<char>((factorBits >> (8 * i)) & 0xFF);
  return bytes;
}

std::vector<std::string> namesIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

const std::string SmallDefinitions =
    "Units for the test\r\n"  // 1: ignored
    "0 Length\r\n"            // 2
    "1 Metre\r\n"             // 3
    "1000 Kilometre\n"        // 4: LF alone ends a line too
    "5\r\n"                   // 5: wrong, no name
    "0 Mass\r"                // 6: CR alone
    "0.001 Gram\r\n"          // 7
    "1,5 Pound\r\n";          // 8: wrong, a comma

const std::string SmallTable = record(0, "Length", 0) + record(0, "Mass", 0) +
                               record(1, "Metre", 0x3FF0000000000000) +
                               record(1, "Kilometre", 0x408F400000000000) +
                               record(2, "Gram", 0x3F50624DD2F1A9FC);

TEST(EndToEndTest, ConvertsDefinitionsAndIgnoresArguments) {
  TempDir dir;
  writeFile(dir / "units.txt", SmallDefinitions);
  writeFile(dir / "vara.uni", "an older table");
  const RunResult run = runConverter(dir.path(), Stdout::Captured, {"--help", "other.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, normalTranscript({"Wrong data in line 5", "Wrong data in line 8"},
                                      "3 units in 2 categories"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readFile(dir / "vara.uni"), SmallTable);
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"units.txt", "vara.uni"}));
}

TEST(EndToEndTest, EmptyDefinitionFileGivesEmptyTable) {
  TempDir dir;
  writeFile(dir / "units.txt", "");
  writeFile(dir / "vara.uni", "an older table");
  const RunResult run = runConverter(dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, normalTranscript({}, "0 units in 0 categories"));
  EXPECT_TRUE(fs::exists(dir / "vara.uni"));
  EXPECT_EQ(readFile(dir / "vara.uni"), "");
}

TEST(EndToEndTest, UnitsBeforeAnyCategoryAndOneOfEach) {
  TempDir dir;
  writeFile(dir / "units.txt", "2.5e+2 Early\r\n0 Only\r\n1e$A Late");
  const RunResult run = runConverter(dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, normalTranscript({}, "2 units in 1 categories"));
  EXPECT_EQ(readFile(dir / "vara.uni"), record(0, "Only", 0) +
                                            record(0, "Early", 0x406F400000000000) +
                                            record(1, "Late", 0x4202A05F20000000));
}

TEST(EndToEndTest, StopsAtTheCategoryLimitAndKeepsWhatCameBefore) {
  TempDir dir;
  std::string definitions;
  for (int i = 1; i <= 21; ++i) definitions += "0 C" + std::to_string(i) + "\r\n";
  definitions += "5\r\n1 U\r\n";  // never read
  writeFile(dir / "units.txt", definitions);
  const RunResult run = runConverter(dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, normalTranscript({"Too many categories!"}, "0 units in 20 categories"));
  const std::string table = readFile(dir / "vara.uni");
  ASSERT_EQ(table.size(), 20u * 26u);
  EXPECT_EQ(table.substr(std::size_t{19} * 26), record(0, "C20", 0));
}

TEST(EndToEndTest, StopsAtTheUnitLimitAndKeepsWhatCameBefore) {
  TempDir dir;
  std::string definitions = "0 C\r\n";
  for (int i = 1; i <= 401; ++i) definitions += "1 U" + std::to_string(i) + "\r\n";
  definitions += "5\r\n";  // never read
  writeFile(dir / "units.txt", definitions);
  const RunResult run = runConverter(dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, normalTranscript({"Too many units!"}, "400 units in 1 categories"));
  const std::string table = readFile(dir / "vara.uni");
  ASSERT_EQ(table.size(), 401u * 26u);
  EXPECT_EQ(table.substr(std::size_t{400} * 26), record(1, "U400", 0x3FF0000000000000));
}

TEST(EndToEndTest, LineNumbersGoPast32767) {
  TempDir dir;
  std::string definitions;
  for (int i = 0; i < 40000; ++i) definitions += "comment\r\n";
  writeFile(dir / "units.txt", definitions + "5\r\n");
  const RunResult run = runConverter(dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, normalTranscript({"Wrong data in line 40001"}, "0 units in 0 categories"));
}

TEST(EndToEndTest, MissingDefinitionFileLeavesTheOldTable) {
  TempDir dir;
  writeFile(dir / "vara.uni", "an older table");
  const RunResult run = runConverter(dir.path());
  EXPECT_EQ(run.status, 1);
  std::vector<std::string> lines(Opening.begin(), Opening.begin() + 6);
  lines.emplace_back("Input file not found!");
  EXPECT_EQ(run.out, transcript(lines));
  EXPECT_EQ(readFile(dir / "vara.uni"), "an older table");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"vara.uni"});
}

TEST(EndToEndTest, TableThatCannotBeCreatedIsReported) {
  TempDir dir;
  writeFile(dir / "units.txt", SmallDefinitions);
  fs::create_directory(dir / "vara.uni");
  const RunResult run = runConverter(dir.path());
  EXPECT_EQ(run.status, 1);
  std::vector<std::string> lines(Opening.begin(), Opening.begin() + 7);
  lines.emplace_back("Error opening output file!");
  EXPECT_EQ(run.out, transcript(lines));
  EXPECT_TRUE(fs::is_directory(dir / "vara.uni"));
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"units.txt", "vara.uni"}));
}

TEST(EndToEndTest, UnreadableDefinitionFileLeavesTheOldTable) {
  TempDir dir;
  fs::create_directory(dir / "units.txt");  // opens, but cannot be read
  writeFile(dir / "vara.uni", "an older table");
  const RunResult run = runConverter(dir.path());
  EXPECT_EQ(run.status, 1);
  std::vector<std::string> lines = Opening;
  lines.emplace_back("Error reading input file!");
  EXPECT_EQ(run.out, transcript(lines));
  EXPECT_EQ(readFile(dir / "vara.uni"), "an older table");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"units.txt", "vara.uni"}));
}

struct ConsoleCase {
  const char* why;
  Stdout mode;
  int wrongLines;  // enough of them fill the console buffer before the end
};

TEST(EndToEndTest, FailingConsoleStillWritesTheWholeTable) {
  const ConsoleCase cases[] = {
      {"closed, small transcript", Stdout::Closed, 0},
      {"closed, large transcript", Stdout::Closed, 2000},
      {"closed with stdin, small transcript", Stdout::ClosedWithStdin, 0},
      {"closed with stdin, large transcript", Stdout::ClosedWithStdin, 2000},
      {"full device", Stdout::Full, 0},
      {"full device, large transcript", Stdout::Full, 2000},
      {"broken pipe", Stdout::BrokenPipe, 2000},
  };
  for (const ConsoleCase& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    std::string definitions;
    for (int i = 0; i < c.wrongLines; ++i) definitions += "5\r\n";
    writeFile(dir / "units.txt", definitions + SmallDefinitions);
    const RunResult run = runConverter(dir.path(), c.mode);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error writing to console!\r\n");
    EXPECT_EQ(readFile(dir / "vara.uni"), SmallTable);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"units.txt", "vara.uni"}));
  }
}

TEST(EndToEndTest, FailingConsoleAndFailingTableAreBothReported) {
  TempDir dir;
  writeFile(dir / "units.txt", SmallDefinitions);
  fs::create_directory(dir / "vara.uni");
  const RunResult run = runConverter(dir.path(), Stdout::Closed);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error writing to console!\r\nError opening output file!\r\n");
}

TEST(EndToEndTest, InterruptedRunRemovesItsTemporaryFile) {
  TempDir dir;
  writeFile(dir / "vara.uni", "an older table");
  // Reading a FIFO with a writer that sends nothing holds the run in the
  // middle, with its temporary file in place.
  ASSERT_EQ(::mkfifo((dir / "units.txt").c_str(), 0600), 0);
  const Captures captures;
  const pid_t child = startConverter(dir.path(), captures, Stdout::Captured, {});
  const int writer = ::open((dir / "units.txt").c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  for (int i = 0; i < 1000 && namesIn(dir.path()).size() < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(namesIn(dir.path()).size(), 3u) << "no temporary file appeared";
  ASSERT_EQ(::kill(child, SIGTERM), 0);
  const RunResult run = finishConverter(child, captures);
  ::close(writer);
  EXPECT_EQ(run.status, 128 + SIGTERM);
  EXPECT_EQ(readFile(dir / "vara.uni"), "an older table");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"units.txt", "vara.uni"}));
}

}  // namespace
}  // namespace vozavav
