// Runs the real checker in scratch directories, and the real converter beside
// it on the same files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "line_fix.h"
#include "test_support.h"

namespace vozavav {
namespace {

namespace fs = std::filesystem;
using testing::namesIn;
using testing::ProgramRun;
using testing::readFile;
using testing::RunOptions;
using testing::Stdout;
using testing::TempDir;
using testing::writeFile;

ProgramRun runCheck(const fs::path& dir, const std::vector<std::string>& arguments = {}) {
  return testing::runProgram(VOZAVAV_CHECK_EXECUTABLE, dir, RunOptions({}, arguments));
}

// Whether `text` is three numbers joined by points, as SemVer's MAJOR.MINOR.PATCH.
bool isSemanticVersion(const std::string& text) {
  int numbers = 0;
  bool inNumber = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      if (!inNumber) ++numbers;
      inNumber = true;
    } else if (c == '.' && inNumber) {
      inNumber = false;
    } else {
      return false;
    }
  }
  return numbers == 3 && inNumber;
}

TEST(CheckEndToEndTest, PrintsFindingsInTheGnuFormatThenASummary) {
  TempDir dir;
  writeFile(dir / "my units.txt", "0 Length\r\n1,5 X\r\n1 metre\r\n2 metre\r\n");
  const ProgramRun run = runCheck(dir.path(), {"my units.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "my units.txt:2:2: error: a comma cannot appear in a number: the decimal mark is a "
            "point [comma-decimal-mark]\n"
            "my units.txt:4:3: warning: unit \"metre\" has the same name as that in line 3, in "
            "the same category [duplicate-unit]\n"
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
       "0 errors, 1 warning; vozavav would store 0 units in 0 categories"},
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
      {"a directory whose name holds controls",
       {"sub\x1b[31m\n"},
       "vozavav-check: sub<U+001B>[31m<U+000A>: Is a directory\n"},
  };
  for (const TroubleCase& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    fs::create_directory(dir / "sub");
    fs::create_directory(dir / "sub\x1b[31m\n");
    const ProgramRun run = runCheck(dir.path(), c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind(c.errorStart, 0), 0u) << run.err;
  }

  TempDir dir;
  writeFile(dir / "-h", "5\r\n");
  EXPECT_EQ(runCheck(dir.path(), {"--", "-h"}).out.rfind("-h:1:2: error: ", 0), 0u);
}

// A wrong command line: one line naming the fault, one pointing to --help.
TEST(CheckEndToEndTest, AWrongCommandLineIsTwoLines) {
  const struct {
    std::vector<std::string> arguments;
    std::string fault;
  } cases[] = {
      {{"--color=sometimes"}, "invalid value 'sometimes' for --color: use auto, always or never"},
      {{"--ignore"}, "option '--ignore' needs a value: --ignore=VALUE"},
      {{"--ignore=empty-name,blank"}, "unknown kind of finding 'blank' for --ignore"},
      {{"--ignore="}, "unknown kind of finding '' for --ignore"},
      // An error is a line the converter reports, which nothing can hide.
      {{"--ignore=no-space"}, "'no-space' is an error, which cannot be ignored"},
      {{"--diff", "--fix"}, "--diff and --fix cannot be given together"},
      {{"--fix", "-"}, "--fix needs a file: the standard input cannot be replaced"},
      {{"--diff", "--", "-"}, "--diff needs a file: the standard input can be read only once"},
      {{"--diff", "--strict"}, "--strict has no effect with --diff"},
      {{"--color=never", "--diff"}, "--color has no effect with --diff"},
      {{"--format=json"}, "invalid value 'json' for --format: use text or sarif"},
      {{"--format=sarif", "--diff"},
       "--format=sarif has no effect with --diff, which prints only the diff"},
      {{"--format=sarif", "--color"}, "--color has no effect with --format=sarif"},
      {{"--color=\xc2\x9b"}, "invalid value '<U+009B>' for --color: use auto, always or never"},
      // The language server takes its settings from the editor.
      {{"--lsp", "--strict"}, "--lsp takes no other option and no file"},
      {{"--lsp", "units.txt"}, "--lsp takes no other option and no file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    TempDir dir;
    writeFile(dir / "units.txt", "5\r\n");
    const ProgramRun run = runCheck(dir.path(), c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "vozavav-check: " + c.fault + "\nTry 'vozavav-check --help' for more information.\n");
  }
}

// The usage lists --lsp with the other options.
TEST(CheckEndToEndTest, TheUsageListsTheLanguageServer) {
  TempDir dir;
  const ProgramRun run = runCheck(dir.path(), {"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("\n      --lsp           be a language server for an editor"),
            std::string::npos)
      << run.out;
}

// Ignored warnings are neither shown nor counted, and --strict does not
// fail on them; other warnings still are.
TEST(CheckEndToEndTest, IgnoresTheWarningsOfTheKindsNamed) {
  TempDir dir;
  writeFile(dir / "units.txt", "0 C\r\n1 u \r\n2 \r\n3  w\r\n");
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string out;
  } cases[] = {
      {{"--strict", "--ignore=trailing-blank,empty-name", "--ignore=leading-blank"},
       0,
       "0 errors, 0 warnings; vozavav would store 3 units in 1 category\n"},
      {{"--strict", "--ignore=trailing-blank,empty-name"},
       1,
       "units.txt:4:3: warning: name begins with a space: only the first space after the "
       "number separates it [leading-blank]\n"
       "0 errors, 1 warning; vozavav would store 3 units in 1 category\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const ProgramRun run = runCheck(dir.path(), c.arguments);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, c.status);
  }
}

// A warning that a directive silences is neither shown, nor counted, nor
// failed on under --strict, nor fixed; a directive that silences nothing is
// a warning that --ignore can leave out.
TEST(CheckEndToEndTest, DirectivesSilenceWarningsInEveryForm) {
  TempDir dir;
  const std::string definitions =
      "0 C\r\n; vozavav-check: ignore trailing-blank\r\n1  u \r\n2 v \r\n"
      "; vozavav-check: ignore-file empty-name\r\n3 \r\n";
  writeFile(dir / "units.txt", definitions);
  writeFile(dir / "unused.txt", "0 C\n; vozavav-check: ignore empty-name\n1 u\n");
  const std::string shown =
      "units.txt:3:3: warning: name begins with a space: only the first space after the number "
      "separates it [leading-blank]\n"
      "units.txt:4:4: warning: stored name \"v \" ends in a space [trailing-blank]\n"
      "0 errors, 2 warnings; vozavav would store 3 units in 1 category\n";
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string out;
  } cases[] = {
      {{}, 0, shown},
      {{"--strict"}, 1, shown},
      {{"--strict", "--ignore=leading-blank,trailing-blank"},
       0,
       "0 errors, 0 warnings; vozavav would store 3 units in 1 category\n"},
      {{"--strict", "unused.txt"},
       1,
       "unused.txt:2:25: warning: no empty-name warning on line 3 to ignore [unused-ignore]\n"
       "0 errors, 1 warning; vozavav would store 1 unit in 1 category\n"},
      {{"--strict", "--ignore=unused-ignore", "unused.txt"},
       0,
       "0 errors, 0 warnings; vozavav would store 1 unit in 1 category\n"},
      // The standard input may hold an ignore-file directive after its findings too.
      {{"-"}, 0, shown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    RunOptions options({}, c.arguments);
    options.input = dir / "units.txt";
    const ProgramRun run = testing::runProgram(VOZAVAV_CHECK_EXECUTABLE, dir.path(), options);
    std::string out = run.out;
    for (std::size_t at; (at = out.find("<stdin>:")) != std::string::npos;) {
      out.replace(at, 8, "units.txt:");
    }
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(run.status, c.status);
  }

  // The fixes leave what is silenced: the blank at the end of line 3's name.
  const ProgramRun diff = runCheck(dir.path(), {"--diff"});
  EXPECT_EQ(diff.status, 1);
  EXPECT_NE(diff.out.find("-1  u \r\n-2 v \r\n+1 u \r\n+2 v\r\n"), std::string::npos) << diff.out;
  const ProgramRun fixed = runCheck(dir.path(), {"--fix"});
  EXPECT_EQ(fixed.out, "0 errors, 0 warnings; vozavav would store 3 units in 1 category\n");
  EXPECT_EQ(readFile(dir / "units.txt"),
            "0 C\r\n; vozavav-check: ignore trailing-blank\r\n1 u \r\n2 v\r\n"
            "; vozavav-check: ignore-file empty-name\r\n3 \r\n");
}

// Several files are checked one after another, each with its summary; the
// exit status is the worst of them, and a file that cannot be read does not
// stop the others.
TEST(CheckEndToEndTest, ChecksSeveralFilesInTurn) {
  TempDir dir;
  writeFile(dir / "clean.txt", "0 C\r\n1 u\r\n");
  writeFile(dir / "wrong.txt", "0 C\r\n5\r\n");
  const ProgramRun run = runCheck(dir.path(), {"clean.txt", "missing.txt", "wrong.txt"});
  EXPECT_EQ(run.out,
            "0 errors, 0 warnings; vozavav would store 1 unit in 1 category\n"
            "wrong.txt:1:3: warning: category \"C\" has no units [empty-category]\n"
            "wrong.txt:2:2: error: no space after the number, so the line has no name "
            "[no-space]\n"
            "1 error, 1 warning; vozavav would store 0 units in 1 category\n");
  EXPECT_EQ(run.err, "vozavav-check: missing.txt: No such file or directory\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(runCheck(dir.path(), {"clean.txt", "wrong.txt", "clean.txt"}).status, 1);
}

// A FIFO gives its bytes once: it is checked as it is read, and not read
// first to learn what the whole file stores (a second reading would find
// nothing), so a fix that makes a definition is judged by the room the
// lines before it leave. A regular file with the same lines gets no fix
// there.
TEST(CheckEndToEndTest, ReadsAFifoOnlyOnce) {
  TempDir dir;
  std::string bytes = "+0 X\n";
  for (int i = 1; i <= 20; ++i) bytes += "0 C" + std::to_string(i) + "\n1 u\n";
  writeFile(dir / "file.txt", bytes);
  ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
  // The bytes wait in the FIFO, held open by a reader of the test's own
  // until the checker has read them; their writer is gone, so the
  // checker's reading ends with them.
  const int held = ::open((dir / "fifo.txt").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const int writer = ::open((dir / "fifo.txt").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(writer);
  RunOptions options({}, {"--format=sarif", "fifo.txt"});
  options.timeLimitSeconds = 10;  // a checker that waits fails instead of hanging the test
  const ProgramRun fifo = testing::runProgram(VOZAVAV_CHECK_EXECUTABLE, dir.path(), options);
  ::close(held);
  const ProgramRun file = runCheck(dir.path(), {"--format=sarif", "file.txt"});
  EXPECT_EQ(fifo.status, 0);
  EXPECT_EQ(file.status, 0);
  EXPECT_NE(fifo.out.find("\"fixes\""), std::string::npos);
  EXPECT_EQ(file.out.find("\"fixes\""), std::string::npos);
}

// A file that cannot be read is told on standard error, as in the text
// form, and in the log as a notification of a run that did not succeed.
TEST(CheckEndToEndTest, TheSarifLogTellsOfAFileThatCannotBeRead) {
  TempDir dir;
  writeFile(dir / "units.txt", "0 C\n1 u\n");
  const ProgramRun run = runCheck(dir.path(), {"--format=sarif", "units.txt", "missing.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "vozavav-check: missing.txt: No such file or directory\n");
  EXPECT_NE(run.out.find("{\"exitCode\": 2, \"executionSuccessful\": false, "
                         "\"toolExecutionNotifications\": [{\"level\": \"error\", \"message\": "
                         "{\"text\": \"missing.txt: No such file or directory\"}, \"locations\": "
                         "[{\"physicalLocation\": {\"artifactLocation\": {\"uri\": "
                         "\"missing.txt\"}}}]}]}"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("{\"artifactLocation\": {\"uri\": \"units.txt\"}, \"errorCount\": 0, "
                         "\"warningCount\": 0, \"storedCategoryCount\": 1, "
                         "\"storedUnitCount\": 1}"),
            std::string::npos)
      << run.out;
}

// Where the log's exact text is the point: the region each kind of fix
// replaces, in code points, up to the next line's start for a lone CR's; and
// the tool's semantic version, three numbers as SemVer has it.
TEST(CheckEndToEndTest, TheSarifLogSaysWhatEachFixReplaces) {
  const struct {
    const char* why;
    std::string definitions;
    std::string replacement;
  } cases[] = {
      {"a lone CR", "0 C\r1 u\n",
       R"({"deletedRegion": {"startLine": 1, "startColumn": 4, "endLine": 2, "endColumn": 1}, )"
       R"("insertedContent": {"text": "\r\n"}})"},
      {"a blank after a two-byte character", "0 C\n1 \xc3\xa9 \n",
       R"({"deletedRegion": {"startLine": 2, "startColumn": 4, "endColumn": 5}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    writeFile(dir / "units.txt", c.definitions);
    const ProgramRun run = runCheck(dir.path(), {"--format=sarif"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("\"replacements\": [" + c.replacement + "]"), std::string::npos)
        << run.out;
    const std::string key = R"("semanticVersion": ")";
    const std::size_t start = run.out.find(key);
    ASSERT_NE(start, std::string::npos) << run.out.substr(0, 400);
    const std::size_t begin = start + key.size();
    const std::string version = run.out.substr(begin, run.out.find('"', begin) - begin);
    EXPECT_TRUE(isSemanticVersion(version)) << version;
    EXPECT_EQ(version.rfind(VOZAVAV_PROJECT_VERSION, 0), 0U) << version;
  }
}

// A CR alone ends a line for the converter, but not in most editors: each
// one that more lines follow is told where it stands, the first saying what
// it means, so that fixing them all leaves none.
TEST(CheckEndToEndTest, WarnsOfEachLoneCr) {
  const struct {
    const char* why;
    std::string definitions;
    std::string findings;
  } cases[] = {
      {"in short lines", "0 L\r\n3 x\r4 y\r5 z\r\n",
       "units.txt:2:4: warning: a CR alone ends the line here, but editors may not count it as "
       "a line end: their line numbers differ from here on [lone-cr]\n"
       "units.txt:3:4: warning: a CR alone ends this line too, where editors may not count a "
       "line end [lone-cr]\n"
       "0 errors, 2 warnings; vozavav would store 3 units in 1 category\n"},
      {"after the bytes read of a long line", "0 L\r\n1 " + std::string(300, 'x') + "\r2 y\n",
       "units.txt:2:19: warning: name is 300 bytes long; only the first 16 are stored, "
       "\"xxxxxxxxxxxxxxxx\" [name-too-long]\n"
       "units.txt:2:256: warning: line is 302 bytes long; only its first 255 are read "
       "[line-too-long]\n"
       "units.txt:2:303: warning: a CR alone ends the line here, but editors may not count it as "
       "a line end: their line numbers differ from here on [lone-cr]\n"
       "0 errors, 3 warnings; vozavav would store 2 units in 1 category\n"},
      {"at the end, with no line after it", "0 L\r\n1 x\r",
       "0 errors, 0 warnings; vozavav would store 1 unit in 1 category\n"},
      {"before the ^Z that ends the input", "0 L\r\n1 x\r\x1a",
       "0 errors, 0 warnings; vozavav would store 1 unit in 1 category\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    writeFile(dir / "units.txt", c.definitions);
    const ProgramRun run = runCheck(dir.path());
    EXPECT_EQ(run.out, c.findings);
    EXPECT_EQ(run.status, 0);
  }
}

// A file whose lines would drive a terminal: a window title, a screen
// clearing, a C1 control (CSI) and a right-to-left override, on a line with
// a fix.
const std::string TerminalDrivingFile =
    "0 L\x1b]0;owned\x07\r\n1 a\x1b[2J\xc2\x9b\xe2\x80\xae"  // NOLINT(misc-misleading-bidirectional)
    "b \r\n";

// Files whose fixes touch every kind of line end, the end of the file
// without a line end, a byte order mark, the ^Z and what follows it, and
// bytes that a terminal would act on.
const std::vector<std::string>& fixableFiles() {
  static const std::vector<std::string> Files = {
      readFile(VOZAVAV_EXAMPLES "/traps.txt"),
      std::string(ByteOrderMark) + "0 Length\r\n1\tmetre \r\n 2 m2\r3 m3\r4 m4\n.5 half",
      "0 L\r\n+1 a \r\n# 3\r\n# 4\r\n# 5\r\n# 6\r\n# 7\r\n# 8\r\n2  b\x1a tail\r\n 3 c\r\n",
      TerminalDrivingFile,
  };
  return Files;
}

// What --fix makes of a file is what its --diff makes of it, applied by
// patch -p0 or git apply -p0; the lines it does not fix keep their bytes,
// and checking the fixed file again finds nothing left to fix.
TEST(CheckEndToEndTest, TheDiffAppliedIsWhatFixMakes) {
  for (const std::string& definitions : fixableFiles()) {
    SCOPED_TRACE(definitions.substr(0, 40));
    TempDir dir;
    const std::string name = "my units.txt";
    for (const char* copy : {"patch", "git", "fix"}) {
      fs::create_directory(dir / copy);
      writeFile(dir / copy / name, definitions);
    }
    const ProgramRun diff = runCheck(dir / "fix", {"--diff", name});
    ASSERT_EQ(diff.status, 1) << diff.err;
    EXPECT_EQ(diff.err, "");
    writeFile(dir / "diff", diff.out);
    RunOptions patch({}, {"-p0", "--quiet"});
    patch.input = dir / "diff";
    const ProgramRun patched = testing::runProgram("/usr/bin/patch", dir / "patch", patch);
    EXPECT_EQ(patched.status, 0) << patched.out << patched.err;
    const ProgramRun applied = testing::runProgram(
        "/usr/bin/git", dir / "git", RunOptions({}, {"apply", "-p0", (dir / "diff").string()}));
    EXPECT_EQ(applied.status, 0) << applied.err;

    const ProgramRun fixed = runCheck(dir / "fix", {"--fix", name});
    EXPECT_EQ(fixed.err, "");
    const std::string bytes = readFile(dir / "fix" / name);
    EXPECT_NE(bytes, definitions);
    EXPECT_EQ(readFile(dir / "patch" / name), bytes);
    EXPECT_EQ(readFile(dir / "git" / name), bytes);
    // --fix then prints what a plain run of the fixed file prints.
    const ProgramRun plain = runCheck(dir / "fix", {name});
    EXPECT_EQ(fixed.out, plain.out);
    EXPECT_EQ(fixed.status, plain.status);
    // Nothing is left to fix, and fixing again changes nothing.
    const ProgramRun again = runCheck(dir / "fix", {"--diff", name});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(runCheck(dir / "fix", {"--fix", name}).out, plain.out);
    EXPECT_EQ(readFile(dir / "fix" / name), bytes);
  }
}

TEST(CheckEndToEndTest, DiffSaysWhetherThereIsAnythingToFix) {
  TempDir dir;
  writeFile(dir / "clean.txt", "0 C\r\n1 u\r\n");
  writeFile(dir / "units.txt", "0 C\r\n1 u \r\n");
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--diff", "clean.txt"}, 0, "", ""},
      {{"--diff"},
       1,
       "--- units.txt\n+++ units.txt\n@@ -1,2 +1,2 @@\n 0 C\r\n-1 u \r\n+1 u\r\n",
       ""},
      {{"--diff", "missing.txt"}, 2, "", "vozavav-check: missing.txt: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const ProgramRun run = runCheck(dir.path(), c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
  // A diff writes no file.
  EXPECT_EQ(readFile(dir / "units.txt"), "0 C\r\n1 u \r\n");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"clean.txt", "units.txt"}));
}

// --fix replaces the file as the converter replaces its table: the mode
// stays, and a link's target is replaced while the link stays, a link to a
// directory in the current directory too. A file with nothing to fix is not
// written at all.
TEST(CheckEndToEndTest, FixReplacesTheFileAsTheConverterReplacesItsTable) {
  TempDir dir;
  fs::create_directory(dir / "real");
  writeFile(dir / "real" / "defs.txt", "0 C\n1 u \n");
  fs::permissions(dir / "real" / "defs.txt", fs::perms(0640));
  fs::create_symlink("real/defs.txt", dir / "units.txt");
  writeFile(dir / "real" / "more.txt", "0 D\n2\tv\n");
  fs::create_directory_symlink("real", dir / "linked");
  writeFile(dir / "clean.txt", "0 C\n1 u\n");
  const auto old = fs::last_write_time(dir / "clean.txt") - std::chrono::hours(24);
  fs::last_write_time(dir / "clean.txt", old);

  const ProgramRun run =
      runCheck(dir.path(), {"--fix", "units.txt", "linked/more.txt", "clean.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "0 errors, 0 warnings; vozavav would store 1 unit in 1 category\n"
            "0 errors, 0 warnings; vozavav would store 1 unit in 1 category\n"
            "0 errors, 0 warnings; vozavav would store 1 unit in 1 category\n");
  EXPECT_TRUE(fs::is_symlink(dir / "units.txt"));
  EXPECT_TRUE(fs::is_symlink(dir / "linked"));
  EXPECT_EQ(readFile(dir / "real" / "defs.txt"), "0 C\n1 u\n");
  EXPECT_EQ(readFile(dir / "real" / "more.txt"), "0 D\n2 v\n");
  EXPECT_EQ(fs::status(dir / "real" / "defs.txt").permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_EQ(fs::last_write_time(dir / "clean.txt"), old);
  EXPECT_EQ(namesIn(dir / "real"), (std::vector<std::string>{"defs.txt", "more.txt"}));
}

// A file too large to fix in the memory the run may have: the run says so in
// one line, with status 2, and the file stays as it was, nothing beside it.
TEST(CheckEndToEndTest, RunningOutOfMemoryLeavesTheFileAsItWas) {
  if (testing::Sanitized) GTEST_SKIP() << "AddressSanitizer takes more address space than allowed";
  TempDir dir;
  // A fix on line 2, then 10 MiB that --fix must hold twice over.
  std::string definitions = "0 C\n1 u \n";
  definitions.append(std::size_t{10} << 20, '#');
  writeFile(dir / "units.txt", definitions);
  // 16 MiB of address space: the program starts in half of that.
  const ProgramRun run = testing::runProgram(
      "/usr/bin/prlimit", dir.path(),
      RunOptions({}, {"--as=16777216", VOZAVAV_CHECK_EXECUTABLE, "--fix", "units.txt"}));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "vozavav-check: out of memory\n");
  EXPECT_EQ(readFile(dir / "units.txt"), definitions);
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"units.txt"}));
}

// The checker started through env(1), so that NO_COLOR and TERM are as the
// test says whatever the test's own environment holds.
ProgramRun runCheckOn(Stdout out, const fs::path& dir, std::vector<std::string> environment,
                      const std::vector<std::string>& arguments = {}) {
  std::vector<std::string> command = {"-u", "NO_COLOR", "TERM=xterm"};
  command.insert(command.end(), environment.begin(), environment.end());
  command.emplace_back(VOZAVAV_CHECK_EXECUTABLE);
  command.insert(command.end(), arguments.begin(), arguments.end());
  return testing::runProgram("/usr/bin/env", dir, RunOptions(out, command));
}

// What a terminal shows of the findings: GCC's form, with a caret under the
// column, in colour unless NO_COLOR or --color=never says otherwise.
TEST(CheckEndToEndTest, OnATerminalShowsEachLineWithACaret) {
  TempDir dir;
  // A name holding an escape sequence that would clear the screen.
  writeFile(dir / "units.txt", "0 L\r\n1,5 inch\r\n1 a\x1b[2Jb\r\n");
  const std::string plain =
      "units.txt:2:2: error: a comma cannot appear in a number: the decimal mark is a point "
      "[comma-decimal-mark]\n"
      "    2 | 1,5 inch\n"
      "      |  ^\n"
      "units.txt:3:4: warning: name holds the control byte 0x1b [control-byte]\n"
      "    3 | 1 a<U+001B>[2Jb\n"
      "      |    ^\n"
      "1 error, 1 warning; vozavav would store 1 unit in 1 category\n";
  const std::string coloured =
      "\x1b[01m\x1b[Kunits.txt:2:2:\x1b[m\x1b[K \x1b[01;31m\x1b[Kerror:\x1b[m\x1b[K a comma "
      "cannot appear in a number: the decimal mark is a point "
      "[\x1b[01;31m\x1b[Kcomma-decimal-mark\x1b[m\x1b[K]\n"
      "    2 | 1,5 inch\n"
      "      |  \x1b[01;32m\x1b[K^\x1b[m\x1b[K\n"
      "\x1b[01m\x1b[Kunits.txt:3:4:\x1b[m\x1b[K \x1b[01;35m\x1b[Kwarning:\x1b[m\x1b[K name holds "
      "the control byte 0x1b [\x1b[01;35m\x1b[Kcontrol-byte\x1b[m\x1b[K]\n"
      "    3 | 1 a<U+001B>[2Jb\n"
      "      |    \x1b[01;32m\x1b[K^\x1b[m\x1b[K\n"
      "\x1b[01m\x1b[K1 error, 1 warning; vozavav would store 1 unit in 1 category\x1b[m\x1b[K\n";
  const std::string piped =
      "units.txt:2:2: error: a comma cannot appear in a number: the decimal mark is a point "
      "[comma-decimal-mark]\n"
      "units.txt:3:4: warning: name holds the control byte 0x1b [control-byte]\n"
      "1 error, 1 warning; vozavav would store 1 unit in 1 category\n";
  const struct {
    const char* why;
    Stdout out;
    std::vector<std::string> environment;
    std::vector<std::string> arguments;
    std::string shown;
  } cases[] = {
      {"a terminal", Stdout::Terminal, {}, {}, coloured},
      {"NO_COLOR", Stdout::Terminal, {"NO_COLOR=1"}, {}, plain},
      {"an empty NO_COLOR", Stdout::Terminal, {"NO_COLOR="}, {}, coloured},
      {"a dumb terminal", Stdout::Terminal, {"TERM=dumb"}, {}, plain},
      {"--color=never", Stdout::Terminal, {}, {"--color=never"}, plain},
      {"--color=always over NO_COLOR",
       Stdout::Terminal,
       {"NO_COLOR=1"},
       {"--color=always"},
       coloured},
      {"a file", Stdout::Captured, {}, {}, piped},
      {"a file, --color=never", Stdout::Captured, {}, {"--color=never"}, piped},
      {"a file, --color=always", Stdout::Captured, {}, {"--color=always"}, coloured},
      {"a file, --color alone is always", Stdout::Captured, {}, {"--color"}, coloured},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const ProgramRun run = runCheckOn(c.out, dir.path(), c.environment, c.arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.shown);
    EXPECT_EQ(run.err, "");
  }
}

// A terminal gets the diff's lines as it gets names, escaped, the file's
// name in the headers too, so that no byte of the file drives it; a pipe or
// a file gets the diff's bytes, which patch applies
// (TheDiffAppliedIsWhatFixMakes).
TEST(CheckEndToEndTest, OnATerminalTheDiffShowsTheFileEscaped) {
  TempDir dir;
  const std::string name = "x\xe2\x80\xae.txt";  // NOLINT(misc-misleading-bidirectional)
  writeFile(dir / name, TerminalDrivingFile);
  const ProgramRun terminal = runCheckOn(Stdout::Terminal, dir.path(), {}, {"--diff", name});
  EXPECT_EQ(terminal.status, 1);
  EXPECT_EQ(terminal.err, "");
  EXPECT_EQ(terminal.out,
            "--- x<U+202E>.txt\n"
            "+++ x<U+202E>.txt\n"
            "@@ -1,2 +1,2 @@\n"
            " 0 L<U+001B>]0;owned<U+0007><U+000D>\n"
            "-1 a<U+001B>[2J<U+009B><U+202E>b <U+000D>\n"
            "+1 a<U+001B>[2J<U+009B><U+202E>b<U+000D>\n");
  const ProgramRun piped = runCheck(dir.path(), {"--diff", name});
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.out,
            "--- " + name + "\n+++ " + name +
                "\n"
                "@@ -1,2 +1,2 @@\n"
                " 0 L\x1b]0;owned\x07\r\n"
                "-1 a\x1b[2J\xc2\x9b\xe2\x80\xae"  // NOLINT(misc-misleading-bidirectional)
                "b \r\n"
                "+1 a\x1b[2J\xc2\x9b\xe2\x80\xae"  // NOLINT(misc-misleading-bidirectional)
                "b\r\n");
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

// `text` without GCC's colours.
std::string withoutColours(std::string text) {
  for (const std::string colour : {"\x1b[01m\x1b[K", "\x1b[01;31m\x1b[K", "\x1b[01;35m\x1b[K",
                                   "\x1b[01;32m\x1b[K", "\x1b[m\x1b[K"}) {
    for (std::size_t at = 0; (at = text.find(colour, at)) != std::string::npos;) {
      text.erase(at, colour.size());
    }
  }
  return text;
}

// Names and the file's name are shown escaped in every form: a name cannot
// drive the terminal, and a file name cannot forge a finding for a parser.
TEST(CheckEndToEndTest, ShowsNamesAndTheFileNameEscaped) {
  TempDir dir;
  const std::string fileName = "a\nb.txt:1:1: error: forged";
  // A C1 control (CSI), a right-to-left override and a tab in names.
  writeFile(dir / fileName,
            "0 Mass\r\n1 x\xc2\x9b"
            "2J\r\n2 \xe2\x80\xae"    // NOLINT(misc-misleading-bidirectional)
            "evil\r\n3 \xe2\x80\xae"  // NOLINT(misc-misleading-bidirectional)
            "evil\r\n0 a\tb\r\n");
  const std::string at = "a<U+000A>b.txt:1:1: error: forged:";
  const std::string override =
      "warning: name holds the bidirectional control U+202E: it may display other than it is "
      "stored [display-control]";
  const std::vector<std::string> findings = {
      at + "2:4: warning: name holds the C1 control U+009B [display-control]",
      at + "3:3: " + override,
      at + "4:3: warning: unit \"<U+202E>evil\" has the same name as that in line 3, in the same "
           "category [duplicate-unit]",
      at + "4:3: " + override,
      at + "5:3: warning: category \"a<U+0009>b\" has no units [empty-category]",
  };
  const std::string summary = "0 errors, 5 warnings; vozavav would store 3 units in 2 categories";

  std::string plain;
  for (const std::string& finding : findings) plain += finding + "\n";
  const ProgramRun piped = runCheck(dir.path(), {fileName});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, plain + summary + "\n");

  // The terminal form, in colour or not, says the same, each finding with
  // its line and caret, and nothing in it acts on the terminal but colours.
  const struct {
    const char* why;
    Stdout out;
    std::vector<std::string> environment;
    std::vector<std::string> arguments;
  } forms[] = {
      {"--color=always", Stdout::Captured, {}, {"--color=always", fileName}},
      {"a terminal without colour", Stdout::Terminal, {"NO_COLOR=1"}, {fileName}},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.why);
    const ProgramRun run = runCheckOn(form.out, dir.path(), form.environment, form.arguments);
    EXPECT_EQ(run.status, 0);
    const std::string shown = withoutColours(run.out);
    // NOLINTNEXTLINE(misc-misleading-bidirectional): the override must not come through
    for (const std::string raw : {"\x1b", "\t", "\xc2\x9b", "\xe2\x80\xae"}) {
      EXPECT_EQ(shown.find(raw), std::string::npos) << shown;
    }
    const std::vector<std::string> lines = linesOf(shown);
    ASSERT_EQ(lines.size(), 3 * findings.size() + 1) << shown;
    for (std::size_t i = 0; i < findings.size(); ++i) EXPECT_EQ(lines[3 * i], findings[i]);
    EXPECT_EQ(lines.back(), summary);
  }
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
