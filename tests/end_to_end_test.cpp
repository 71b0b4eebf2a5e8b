// Runs the real converter in scratch directories and checks the exact
// transcript, exit status and table bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): for POSIX kill
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace vozavav {
namespace {

namespace fs = std::filesystem;
using testing::namesIn;
using testing::normalTranscript;
using testing::Opening;
using testing::ProgramRun;
using testing::readFile;
using testing::record;
using testing::RunOptions;
using testing::StartedProgram;
using testing::Stdout;
using testing::TempDir;
using testing::transcript;
using testing::writeFile;

ProgramRun runConverter(const fs::path& dir, const RunOptions& options = {}) {
  return testing::runProgram(VOZAVAV_EXECUTABLE, dir, options);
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

const std::string SmallTable =
    record(0, "Length", 0) + record(0, "Mass", 0) + record(1, "Metre", 0x3FF0000000000000) +
    record(1, "Kilometre", 0x408F400000000000) + record(2, "Gram", 0x3F50624DD2F1A9FC);

TEST(EndToEndTest, ConvertsDefinitionsAndIgnoresArguments) {
  TempDir dir;
  writeFile(dir / "units.txt", SmallDefinitions);
  writeFile(dir / "vara.uni", "an older table");
  const ProgramRun run = runConverter(dir.path(), {Stdout::Captured, {"--help", "other.txt"}});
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
  const ProgramRun run = runConverter(dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, normalTranscript({}, "0 units in 0 categories"));
  EXPECT_TRUE(fs::exists(dir / "vara.uni"));
  EXPECT_EQ(readFile(dir / "vara.uni"), "");
}

TEST(EndToEndTest, UnitsBeforeAnyCategoryAndOneOfEach) {
  TempDir dir;
  writeFile(dir / "units.txt", "2.5e+2 Early\r\n0 Only\r\n1e$A Late");
  const ProgramRun run = runConverter(dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, normalTranscript({}, "2 units in 1 categories"));
  EXPECT_EQ(readFile(dir / "vara.uni"), record(0, "Only", 0) +
                                            record(0, "Early", 0x406F400000000000) +
                                            record(1, "Late", 0x4202A05F20000000));
}

struct LimitCase {
  const char* why;
  std::string definitions;  // ends with a wrong line that must never be read
  const char* message;
  const char* summary;
  std::size_t records;
  std::string lastRecord;
};

TEST(EndToEndTest, StopsAtALimitAndKeepsWhatCameBefore) {
  std::string categories;
  for (int i = 1; i <= 21; ++i) categories += "0 C" + std::to_string(i) + "\r\n";
  std::string units = "0 C\r\n";
  for (int i = 1; i <= 401; ++i) units += "1 U" + std::to_string(i) + "\r\n";
  const LimitCase cases[] = {
      {"21 categories", categories + "1 U\r\n5\r\n", "Too many categories!",
       "0 units in 20 categories", 20, record(0, "C20", 0)},
      {"401 units", units + "5\r\n", "Too many units!", "400 units in 1 categories", 401,
       record(1, "U400", 0x3FF0000000000000)},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    writeFile(dir / "units.txt", c.definitions);
    const ProgramRun run = runConverter(dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, normalTranscript({c.message}, c.summary));
    const std::string table = readFile(dir / "vara.uni");
    ASSERT_EQ(table.size(), c.records * 26);
    EXPECT_EQ(table.substr((c.records - 1) * 26), c.lastRecord);
  }
}

TEST(EndToEndTest, LineNumbersGoPast32767) {
  TempDir dir;
  std::string definitions;
  for (int i = 0; i < 40000; ++i) definitions += "comment\r\n";
  writeFile(dir / "units.txt", definitions + "5\r\n");
  const ProgramRun run = runConverter(dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, normalTranscript({"Wrong data in line 40001"}, "0 units in 0 categories"));
}

struct FailedRunCase {
  const char* why;
  void (*setUp)(const fs::path& dir);  // makes units.txt as the row needs it
  std::size_t openingLines;            // how much of the opening comes before the message
  const char* message;
  std::vector<std::string> namesLeft;
  bool tableIsADirectory;  // else vara.uni is an older table that must stay as it was
};

TEST(EndToEndTest, FailedRunReportsWhyAndLeavesTheDirectoryAsItWas) {
  const FailedRunCase cases[] = {
      {"no definition file",
       [](const fs::path&) {},
       6,
       "Input file not found!",
       {"vara.uni"},
       false},
      {"the table's name is taken by a directory",
       [](const fs::path& dir) { writeFile(dir / "units.txt", SmallDefinitions); },
       7,
       "Error opening output file!",
       {"units.txt", "vara.uni"},
       true},
      {"the definition file is a directory: it opens, but cannot be read",
       [](const fs::path& dir) { fs::create_directory(dir / "units.txt"); },
       8,
       "Error reading input file!",
       {"units.txt", "vara.uni"},
       false},
  };
  for (const FailedRunCase& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    c.setUp(dir.path());
    if (c.tableIsADirectory) {
      fs::create_directory(dir / "vara.uni");
    } else {
      writeFile(dir / "vara.uni", "an older table");
    }
    const ProgramRun run = runConverter(dir.path());
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> lines(Opening.begin(),
                                   Opening.begin() + static_cast<std::ptrdiff_t>(c.openingLines));
    lines.emplace_back(c.message);
    EXPECT_EQ(run.out, transcript(lines));
    EXPECT_EQ(run.err, "");
    if (c.tableIsADirectory) {
      EXPECT_TRUE(fs::is_directory(dir / "vara.uni"));
    } else {
      EXPECT_EQ(readFile(dir / "vara.uni"), "an older table");
    }
    EXPECT_EQ(namesIn(dir.path()), c.namesLeft);
  }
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
    const ProgramRun run = runConverter(dir.path(), c.mode);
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
  const ProgramRun run = runConverter(dir.path(), Stdout::Closed);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error writing to console!\r\nError opening output file!\r\n");
}

// A conversion run held in the middle, with its temporary file beside
// vara.uni: units.txt is a FIFO whose writer sends nothing until finish()
// closes it.
class HeldRun {
 public:
  // Makes units.txt in `dir` a FIFO and starts the converter there with
  // `options`; returns once the run has opened the FIFO and made its
  // temporary file, or with a failed check after about five seconds.
  HeldRun(const TempDir& dir, const RunOptions& options)
      : fifoMade_(::mkfifo((dir / "units.txt").c_str(), 0600) == 0),
        program_(VOZAVAV_EXECUTABLE, dir.path(), options) {
    EXPECT_TRUE(fifoMade_);
    // Not blocking: a run that never opens the FIFO must not hang the test.
    for (int i = 0; i < 1000 && writer_ < 0; ++i) {
      writer_ = ::open((dir / "units.txt").c_str(), O_WRONLY | O_NONBLOCK);
      if (writer_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(writer_, 0) << "the run never opened units.txt";
    for (int i = 0; i < 1000 && namesIn(dir.path()).size() < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(namesIn(dir.path()).size(), 3u) << "no temporary file appeared";
  }
  ~HeldRun() { closeWriter(); }
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  pid_t pid() const { return program_.pid(); }

  // Ends the definitions and waits for the run to end.
  ProgramRun finish() {
    closeWriter();
    return program_.finish();
  }

 private:
  void closeWriter() {
    if (writer_ >= 0) ::close(writer_);  // nothing was written, so nothing can be lost
    writer_ = -1;
  }

  bool fifoMade_;
  StartedProgram program_;
  int writer_ = -1;
};

struct SignalCase {
  const char* name;
  int number;
};

TEST(EndToEndTest, InterruptedRunRemovesItsTemporaryFile) {
  const SignalCase cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir / "vara.uni", "an older table");
    HeldRun held(dir, RunOptions());
    // The signal is pending before the FIFO reaches its end.
    ASSERT_EQ(::kill(held.pid(), c.number), 0);
    const ProgramRun run = held.finish();
    EXPECT_EQ(run.status, 128 + c.number);
    EXPECT_EQ(readFile(dir / "vara.uni"), "an older table");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"units.txt", "vara.uni"}));
  }
}

TEST(EndToEndTest, SignalIgnoredWhenTheRunStartsStaysIgnored) {
  TempDir dir;
  writeFile(dir / "vara.uni", "an older table");
  RunOptions options;
  options.ignoredSignals = {SIGHUP};  // as nohup starts it
  HeldRun held(dir, options);
  ASSERT_EQ(::kill(held.pid(), SIGHUP), 0);
  const ProgramRun run = held.finish();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, normalTranscript({}, "0 units in 0 categories"));
  EXPECT_EQ(readFile(dir / "vara.uni"), "");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"units.txt", "vara.uni"}));
}

}  // namespace
}  // namespace vozavav
