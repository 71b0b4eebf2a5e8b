// Runs the real converter in scratch directories and checks the exact
// transcript, exit status and table bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): for POSIX kill
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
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
using testing::SmallDefinitions;
using testing::SmallTable;
using testing::SmallTranscript;
using testing::StartedProgram;
using testing::Stdout;
using testing::TempDir;
using testing::transcript;
using testing::writeFile;

ProgramRun runConverter(const fs::path& dir, const RunOptions& options = {}) {
  return testing::runProgram(VOZAVAV_EXECUTABLE, dir, options);
}

// Any arguments but an option alone are ignored, one as two, with a note.
TEST(EndToEndTest, ConvertsDefinitionsAndIgnoresArguments) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--help", "other.txt"}, {"other.txt"}}) {
    SCOPED_TRACE(arguments.front());
    TempDir dir;
    writeFile(dir / "units.txt", SmallDefinitions);
    writeFile(dir / "vara.uni", "an older table");
    const ProgramRun run = runConverter(dir.path(), {Stdout::Captured, arguments});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, SmallTranscript);
    EXPECT_EQ(run.err,
              "vozavav: arguments are ignored: converting units.txt in the current directory\r\n");
    EXPECT_EQ(readFile(dir / "vara.uni"), SmallTable);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"units.txt", "vara.uni"}));
  }
}

// --help and --version, alone, answer and touch no file: asking for help
// must never cost a table, not even when the answer cannot be written.
TEST(EndToEndTest, HelpAndVersionAloneReadAndWriteNothing) {
  const struct {
    std::string option;
    Stdout out;
    int status;
    std::string answerStart;
    std::string err;
  } cases[] = {
      {"--help", Stdout::Captured, 0, "Usage: vozavav\n", ""},
      {"-h", Stdout::Captured, 0, "Usage: vozavav\n", ""},
      {"/?", Stdout::Captured, 0, "Usage: vozavav\n", ""},
      {"--version", Stdout::Captured, 0, "vozavav (vozavav) ", ""},
      {"--help", Stdout::Full, 1, "", "vozavav: cannot write the usage: No space left on device\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option + (c.status == 0 ? "" : " to a full device"));
    TempDir dir;
    writeFile(dir / "units.txt", SmallDefinitions);
    writeFile(dir / "vara.uni", "the only copy of a newer table");
    const ProgramRun run = runConverter(dir.path(), {c.out, {c.option}});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out.rfind(c.answerStart, 0), 0U) << run.out;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(readFile(dir / "units.txt"), SmallDefinitions);
    EXPECT_EQ(readFile(dir / "vara.uni"), "the only copy of a newer table");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"units.txt", "vara.uni"}));
  }
}

// All three programs answer --version in the GNU form, with the project's
// version and the licence's copyright line, and --help with their usage,
// which names "--" and, for the tools, "-".
TEST(EndToEndTest, EveryProgramAnswersVersionAndHelp) {
  const std::string licence = readFile(VOZAVAV_LICENSE);
  const std::size_t copyright = licence.find("Copyright ");
  ASSERT_NE(copyright, std::string::npos);
  const std::string copyrightLine =
      licence.substr(copyright, licence.find('\n', copyright) - copyright);
  const struct {
    const char* program;
    const char* name;
  } programs[] = {{VOZAVAV_EXECUTABLE, "vozavav"},
                  {VOZAVAV_DUMP_EXECUTABLE, "vozavav-dump"},
                  {VOZAVAV_CHECK_EXECUTABLE, "vozavav-check"}};
  for (const auto& p : programs) {
    SCOPED_TRACE(p.name);
    TempDir dir;
    const ProgramRun version = testing::runProgram(p.program, dir.path(), {{}, {"--version"}});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.out, std::string(p.name) + " (vozavav) " VOZAVAV_PROJECT_VERSION "\n" +
                               copyrightLine +
                               "\nLicense MIT: <https://opensource.org/licenses/MIT>.\n"
                               "This is free software: you are free to change and redistribute "
                               "it.\nThere is NO WARRANTY, to the extent permitted by law.\n");
    const ProgramRun help = testing::runProgram(p.program, dir.path(), {{}, {"--help"}});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Usage: " + std::string(p.name), 0), 0U) << help.out;
    if (std::string(p.name) != "vozavav") {
      EXPECT_NE(help.out.find("\n      --  "), std::string::npos) << help.out;
      EXPECT_NE(help.out.find("FILE -,"), std::string::npos) << help.out;
    }
    EXPECT_TRUE(namesIn(dir.path()).empty());
  }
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

// Every entry under `dir`: its type, and a file's bytes or a link's target.
// Links are not followed.
std::vector<std::string> snapshot(const fs::path& dir, const fs::path& top = {}) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const fs::path name = top / entry.path().filename();
    const fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status)) {
      entries.push_back(name.string() + " -> " + fs::read_symlink(entry.path()).string());
    } else if (fs::is_directory(status)) {
      entries.push_back(name.string() + "/");
      const std::vector<std::string> inside = snapshot(entry.path(), name);
      entries.insert(entries.end(), inside.begin(), inside.end());
    } else if (fs::is_regular_file(status)) {
      entries.push_back(name.string() + ": " + readFile(entry.path()));
    } else {
      entries.push_back(name.string() + " (other)");
    }
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

void makeUnits(const fs::path& dir) { writeFile(dir / "units.txt", SmallDefinitions); }
void makeTable(const fs::path& dir) { writeFile(dir / "vara.uni", "an older table"); }

void setMode(const fs::path& path, mode_t mode) { ASSERT_EQ(::chmod(path.c_str(), mode), 0); }

// A name that would set the terminal's title and colour, split the line and
// turn what follows it right to left, were it shown as it stands.
// NOLINTNEXTLINE(misc-misleading-bidirectional): the override is what is under test
constexpr const char* HostileName = "gone\x1b]0;PWNED\x07\x1b[31m\n\xe2\x80\xae";

// Makes vara.uni in `dir` the first of a chain of `links` symbolic links,
// l(N-1) to l1 after it, the last of which names `target`.
void makeLinkChain(const fs::path& dir, int links, const std::string& target) {
  for (int i = 1; i < links; ++i) {
    fs::create_symlink(i == 1 ? target : "l" + std::to_string(i - 1),
                       dir / ("l" + std::to_string(i)));
  }
  fs::create_symlink(links == 1 ? target : "l" + std::to_string(links - 1), dir / "vara.uni");
}

struct FailedRunCase {
  const char* why;
  void (*setUp)(const fs::path& dir);  // makes units.txt and vara.uni as the row needs them
  std::size_t openingLines;            // how much of the opening comes before the message
  const char* message;
  const char* reason;  // the line on standard error
};

TEST(EndToEndTest, FailedRunSaysWhyAndLeavesTheDirectoryAsItWas) {
  const FailedRunCase cases[] = {
      {"no definition file", makeTable, 6, "Input file not found!",
       "vozavav: units.txt: No such file or directory"},
      {"the definition file is a dangling link",
       [](const fs::path& dir) {
         fs::create_symlink("gone.txt", dir / "units.txt");
         makeTable(dir);
       },
       6, "Input file not found!", "vozavav: units.txt: No such file or directory"},
      {"the definition file may not be read",
       [](const fs::path& dir) {
         makeUnits(dir);
         setMode(dir / "units.txt", 0200);
         makeTable(dir);
       },
       6, "Input file not found!", "vozavav: units.txt: Permission denied"},
      {"the table's name is taken by a directory",
       [](const fs::path& dir) {
         makeUnits(dir);
         fs::create_directory(dir / "vara.uni");
       },
       7, "Error opening output file!", "vozavav: vara.uni: Is a directory"},
      {"the table is a FIFO, which is never opened",
       [](const fs::path& dir) {
         makeUnits(dir);
         ASSERT_EQ(::mkfifo((dir / "vara.uni").c_str(), 0644), 0);
       },
       7, "Error opening output file!", "vozavav: vara.uni: Not a regular file"},
      {"the table is a link whose target makes its path too long to hold",
       [](const fs::path& dir) {
         makeUnits(dir);
         fs::create_directory(dir / "d");
         fs::create_symlink(std::string(4094, 'x'), dir / "d" / "v");
         fs::create_symlink("d/v", dir / "vara.uni");
       },
       7, "Error opening output file!", "vozavav: d/v: File name too long"},
      {"the table is a link to itself",
       [](const fs::path& dir) {
         makeUnits(dir);
         fs::create_symlink("vara.uni", dir / "vara.uni");
       },
       7, "Error opening output file!", "vozavav: vara.uni: Too many levels of symbolic links"},
      {"the table is reached through 41 links, one more than are followed",
       [](const fs::path& dir) {
         makeUnits(dir);
         makeLinkChain(dir, 41, "real.uni");
       },
       7, "Error opening output file!", "vozavav: l1: Too many levels of symbolic links"},
      {"the table may not be written",
       [](const fs::path& dir) {
         makeUnits(dir);
         makeTable(dir);
         setMode(dir / "vara.uni", 0444);
       },
       7, "Error opening output file!", "vozavav: vara.uni: Permission denied"},
      // A link is followed: the temporary file goes beside the file it names.
      {"the table links to a file in a directory that may not be written",
       [](const fs::path& dir) {
         makeUnits(dir);
         fs::create_directory(dir / "data");
         writeFile(dir / "data" / "vara.uni", "an older table");
         fs::create_symlink("data/vara.uni", dir / "vara.uni");
         setMode(dir / "data", 0555);
       },
       7, "Error opening output file!",
       "vozavav: cannot create a temporary file in data/: Permission denied"},
      {"the current directory may not be written",
       [](const fs::path& dir) {
         makeUnits(dir);
         makeTable(dir);
         setMode(dir, 0555);
       },
       7, "Error opening output file!",
       "vozavav: cannot create a temporary file in .: Permission denied"},
      {"the definition file is a link to itself",
       [](const fs::path& dir) {
         fs::create_symlink("units.txt", dir / "units.txt");
         makeTable(dir);
       },
       6, "Input file not found!", "vozavav: units.txt: Too many levels of symbolic links"},
      {"the table links to a directory",
       [](const fs::path& dir) {
         makeUnits(dir);
         fs::create_directory(dir / "tables");
         fs::create_symlink("tables", dir / "vara.uni");
       },
       7, "Error opening output file!", "vozavav: tables: Is a directory"},
      {"the table links into a missing directory",
       [](const fs::path& dir) {
         makeUnits(dir);
         fs::create_symlink("gone/vara.uni", dir / "vara.uni");
       },
       7, "Error opening output file!",
       "vozavav: cannot create a temporary file in gone/: No such file or directory"},
      // A link's target is shown escaped, and the reason stays one line.
      {"the table links into a missing directory whose name holds controls",
       [](const fs::path& dir) {
         makeUnits(dir);
         fs::create_symlink(std::string(HostileName) + "/vara.uni", dir / "vara.uni");
       },
       7, "Error opening output file!",
       "vozavav: cannot create a temporary file in "
       "gone<U+001B>]0;PWNED<U+0007><U+001B>[31m<U+000A><U+202E>/: No such file or directory"},
      {"the table links to a directory whose name holds controls",
       [](const fs::path& dir) {
         makeUnits(dir);
         fs::create_directory(dir / HostileName);
         fs::create_symlink(HostileName, dir / "vara.uni");
       },
       7, "Error opening output file!",
       "vozavav: gone<U+001B>]0;PWNED<U+0007><U+001B>[31m<U+000A><U+202E>: Is a directory"},
      // Nor is a FIFO's writer waited for: anything but a regular file is refused.
      {"the definition file is a FIFO, which is never read",
       [](const fs::path& dir) {
         ASSERT_EQ(::mkfifo((dir / "units.txt").c_str(), 0644), 0);
         makeTable(dir);
       },
       6, "Input file not found!", "vozavav: units.txt: Not a regular file"},
      {"the definition file is a directory: it opens, but cannot be read",
       [](const fs::path& dir) {
         fs::create_directory(dir / "units.txt");
         makeTable(dir);
       },
       8, "Error reading input file!", "vozavav: units.txt: Is a directory"},
  };
  for (const FailedRunCase& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    c.setUp(dir.path());
    const std::vector<std::string> before = snapshot(dir.path());
    RunOptions options;
    options.permissionsApply = true;
    options.timeLimitSeconds = 10;  // a run that waits fails instead of hanging the test
    const ProgramRun run = runConverter(dir.path(), options);
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> lines(Opening.begin(),
                                   Opening.begin() + static_cast<std::ptrdiff_t>(c.openingLines));
    lines.emplace_back(c.message);
    EXPECT_EQ(run.out, transcript(lines));
    EXPECT_EQ(run.err, transcript({c.reason}));
    for (const fs::path& folder : {dir.path(), dir / "data"}) {  // so that it can be removed
      std::error_code absent;
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, absent);
    }
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

// A link of the table's is followed, through a chain of up to 40 links as
// the kernel follows them: the file it names gets the table, a dangling
// link's target is made, and the link itself stays.
TEST(EndToEndTest, FollowsTheTablesLink) {
  struct LinkCase {
    const char* why;
    const char* target;  // of the link vara.uni, or of the last link of its chain
    bool targetExists;
    int links;  // in the chain from vara.uni to the target
  };
  const LinkCase cases[] = {
      {"a dangling link", "made.uni", false, 1},
      {"a link into another directory", "tables/real.uni", true, 1},
      {"a chain of 40 links, as many as are followed", "tables/real.uni", true, 40},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    makeUnits(dir.path());
    fs::create_directory(dir / "tables");
    if (c.targetExists) writeFile(dir / c.target, "an older table");
    makeLinkChain(dir.path(), c.links, c.target);
    const ProgramRun run = runConverter(dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(fs::is_symlink(dir / "vara.uni"));
    EXPECT_EQ(readFile(dir / c.target), SmallTable);
  }
}

TEST(EndToEndTest, ADirectoryThatMayBeWrittenButNotReadGetsItsTable) {
  // Files may be made there, but the directory cannot be opened to flush it.
  for (const mode_t mode : {mode_t{0300}, mode_t{0333}}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    makeUnits(dir.path());
    writeFile(dir / "vara.uni", "an older table");
    setMode(dir.path(), mode);
    RunOptions options;
    options.permissionsApply = true;
    const ProgramRun run = runConverter(dir.path(), options);
    setMode(dir.path(), 0700);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readFile(dir / "vara.uni"), SmallTable);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"units.txt", "vara.uni"}));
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
  EXPECT_EQ(run.err, transcript({"Error writing to console!", "Error opening output file!",
                                 "vozavav: vara.uni: Is a directory"}));
}

// A conversion run held in the middle, with its temporary file beside
// vara.uni: units.txt is a regular file of a terabyte of holes, read as NUL
// bytes, one comment line that goes on until finish() cuts the file short.
class HeldRun {
 public:
  // Makes units.txt in `dir` that file and starts the converter there with
  // `options`; returns once the run has made its temporary file, or with a
  // failed check after about five seconds.
  HeldRun(const TempDir& dir, const RunOptions& options)
      : units_(dir / "units.txt"),
        fileMade_(makeEndless(units_)),
        program_(VOZAVAV_EXECUTABLE, dir.path(), options) {
    EXPECT_TRUE(fileMade_);
    for (int i = 0; i < 1000 && namesIn(dir.path()).size() < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(namesIn(dir.path()).size(), 3u) << "no temporary file appeared";
  }
  ~HeldRun() { release(); }
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  pid_t pid() const { return program_.pid(); }

  // Ends the definitions and waits for the run to end.
  ProgramRun finish() {
    release();
    return program_.finish();
  }

 private:
  static bool makeEndless(const fs::path& path) {
    writeFile(path, "");
    std::error_code error;
    fs::resize_file(path, std::uintmax_t{1} << 40, error);
    return !error;
  }

  // Cuts units.txt short: the run's next read finds its end.
  void release() {
    std::error_code error;
    fs::resize_file(units_, 0, error);
    EXPECT_FALSE(error) << error.message();
  }

  fs::path units_;
  bool fileMade_;
  StartedProgram program_;
};

struct SignalCase {
  const char* name;
  int number;
  const char* tableAfter;  // what vara.uni holds once the signal has ended the run
};

constexpr char OldTable[] = "an older table";
constexpr char NewTable[] = "";  // the table of the held run's definitions: none

TEST(EndToEndTest, InterruptedRunRemovesItsTemporaryFile) {
  // Every signal whose default action ends the process, and that can arrive
  // from outside. The handled ones end the run at once and keep the old
  // table; the rest wait for the new table to take its place, then end it.
  const SignalCase cases[] = {
      {"SIGTERM", SIGTERM, OldTable},
      {"SIGINT", SIGINT, OldTable},
      {"SIGHUP", SIGHUP, OldTable},
      {"SIGQUIT", SIGQUIT, OldTable},
      {"SIGALRM", SIGALRM, OldTable},
      {"SIGUSR1", SIGUSR1, OldTable},
      {"SIGUSR2", SIGUSR2, OldTable},
      {"SIGPROF", SIGPROF, OldTable},
      {"SIGXCPU", SIGXCPU, OldTable},
      {"SIGVTALRM", SIGVTALRM, OldTable},
#ifdef SIGIO
      {"SIGIO", SIGIO, OldTable},
#endif
#ifdef SIGPWR
      {"SIGPWR", SIGPWR, OldTable},
#endif
#ifdef SIGSTKFLT
      {"SIGSTKFLT", SIGSTKFLT, NewTable},
#endif
      {"SIGRTMIN", SIGRTMIN, NewTable},
      {"SIGRTMAX", SIGRTMAX, NewTable},
      {"signal 32, kept by the C library", 32, NewTable},
  };
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir / "vara.uni", OldTable);
    HeldRun held(dir, RunOptions());
    // The signal is pending before the run reaches the end of units.txt.
    ASSERT_EQ(::kill(held.pid(), c.number), 0);
    const ProgramRun run = held.finish();
    EXPECT_EQ(run.status, 128 + c.number);
    EXPECT_EQ(readFile(dir / "vara.uni"), c.tableAfter);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"units.txt", "vara.uni"}));
  }
}

TEST(EndToEndTest, SignalIgnoredWhenTheRunStartsStaysIgnored) {
  TempDir dir;
  writeFile(dir / "vara.uni", "an older table");
  RunOptions options;
  options.ignoredSignals = {SIGHUP, SIGRTMIN};  // as nohup starts it, and another
  HeldRun held(dir, options);
  ASSERT_EQ(::kill(held.pid(), SIGHUP), 0);
  ASSERT_EQ(::kill(held.pid(), SIGRTMIN), 0);
  const ProgramRun run = held.finish();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, normalTranscript({}, "0 units in 0 categories"));
  EXPECT_EQ(readFile(dir / "vara.uni"), "");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"units.txt", "vara.uni"}));
}

}  // namespace
}  // namespace vozavav
