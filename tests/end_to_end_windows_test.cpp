// Runs the real Windows programs in scratch folders, through CreateProcessW,
// and checks what only Windows can get wrong: CR LF written once, tables
// that are read-only or held open by another program, standard streams that
// are redirected, missing or broken, and Unicode file names.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "test_files.h"

namespace vozavav {
namespace {

namespace fs = std::filesystem;
using testing::namesIn;
using testing::Opening;
using testing::ProgramRun;
using testing::readFile;
using testing::SmallDefinitions;
using testing::SmallTable;
using testing::SmallTranscript;
using testing::Stdout;
using testing::TempDir;
using testing::transcript;
using testing::writeFile;

// An argument as the C runtime and CommandLineToArgvW read it back: quoted,
// with the backslashes before a quote doubled.
std::wstring quoted(const std::wstring& argument) {
  // Backslashes are held back in a count until the next character shows how they must be written:
  // as they are before an ordinary character, doubled before a quote. Empty arguments survive too,
  // since the surrounding quotes are always written.
  std::wstring text = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n+1: the pairs read back as n backslashes and the odd
    // one makes the quote literal. So a\"b has one counted backslash, three are written, and the
    // text becomes a\\\"b.
    text.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    text += c;
  }
  text.append(2 * backslashes, L'\\');
  return text + L"\"";
}

// Marks a handle so that a child started with handle inheritance receives it, and returns the same
// handle so that calls can be nested. Failures are recorded but do not stop the caller.
HANDLE inheritable(HANDLE handle) {
  EXPECT_NE(handle, INVALID_HANDLE_VALUE);
  EXPECT_NE(::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT), 0);
  return handle;
}

// The caller owns the handle and has to close it.
HANDLE createFile(const fs::path& path, DWORD access, DWORD disposition) {
  return inheritable(::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Runs `program` with `arguments` in `directory`, standard input from NUL,
// standard error captured and standard output as `out` says, and waits for
// it to end (a minute at most).
ProgramRun runProgram(const char* program, const fs::path& directory,
                      const std::vector<std::wstring>& arguments = {},
                      Stdout out = Stdout::Captured) {
  // A scratch folder apart from `directory`, so the capture files never show up when a test lists
  // what the program left there.
  TempDir captures;
  const fs::path application = fs::absolute(fs::path(program));
  // The program's own path goes first because the child reads the first item of its command line
  // as argv[0]; `arguments` then start at argv[1].
  std::wstring commandLine = quoted(application.wstring());
  for (const std::wstring& argument : arguments) commandLine += L" " + quoted(argument);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Without this flag the three handles below would be ignored. With it, all three are taken as
  // given, a null one included.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = createFile("NUL", GENERIC_READ, OPEN_EXISTING);
  startup.hStdError = createFile(captures / "stderr", GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE pipeReader = nullptr;
  switch (out) {
    case Stdout::Captured:
      startup.hStdOutput = createFile(captures / "stdout", GENERIC_WRITE, CREATE_ALWAYS);
      break;
    case Stdout::Null: startup.hStdOutput = createFile("NUL", GENERIC_WRITE, OPEN_EXISTING); break;
    // A null handle leaves the child with no standard output at all, unlike NUL, which accepts
    // every write. The closing loop below skips it.
    case Stdout::Closed: startup.hStdOutput = nullptr; break;
    case Stdout::ClosedWithStdin:
    case Stdout::Full:
    case Stdout::Terminal: ADD_FAILURE() << "no such standard output on Windows"; break;
    case Stdout::BrokenPipe:
      EXPECT_NE(::CreatePipe(&pipeReader, &startup.hStdOutput, nullptr, 0), 0);
      // CreatePipe without security attributes makes both ends uninheritable. Only the write end
      // is marked for the child; the read end stays private to this process, so closing it here
      // leaves the pipe without any reader and the child's writes fail.
      inheritable(startup.hStdOutput);
      ::CloseHandle(pipeReader);  // nobody will ever read
      break;
  }

  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
  // TRUE lets the child inherit the handles marked above.
  const BOOL started = ::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr,
                                        TRUE, 0, nullptr, directory.c_str(), &startup, &process);
  // The child has its own copies by now, so the parent's are closed whether or not the start
  // succeeded.
  for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (handle != nullptr) ::CloseHandle(handle);
  }
  ProgramRun run;
  EXPECT_NE(started, 0) << "cannot start " << program << ": error " << ::GetLastError();
  if (started == 0) return run;
  // After a timeout the run counts as failed and the exit code reads as 259 (STILL_ACTIVE); the
  // child is then terminated, so that a hung program does not outlive its test.
  EXPECT_EQ(::WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  run.status = status;
  ::TerminateProcess(process.hProcess, 255);  // fails once it has ended, as it should have
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  // Only Stdout::Captured creates this file, so `out` means something in that mode alone.
  run.out = readFile(captures / "stdout");
  run.err = readFile(captures / "stderr");
  return run;
}

// The converter gets no arguments: it finds units.txt and writes vara.uni in its current
// directory, which is `dir`.
ProgramRun runConverter(const fs::path& dir, Stdout out = Stdout::Captured) {
  return runProgram(VOZAVAV_EXECUTABLE, dir, {}, out);
}

TEST(EndToEndWindowsTest, WritesEachLineEndOnce) {
  TempDir dir;
  writeFile(dir / "units.txt", SmallDefinitions);
  const ProgramRun run = runConverter(dir.path());
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(run.out, SmallTranscript);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readFile(dir / "vara.uni"), SmallTable);
  // The exact listing also proves that no temporary file stays behind.
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"units.txt", "vara.uni"}));
}

// One way for the converter to fail, with the output expected from it. `setUp` is a plain function
// pointer, so the lambdas in the rows must not capture anything.
struct FailedRunCase {
  const char* why;
  void (*setUp)(const fs::path& dir);  // makes units.txt and vara.uni as the row needs them
  // 0 is a real value here, sharing with nobody, so ~0 has to stand for "not held open".
  DWORD sharing;                       // if not ~0, vara.uni is held open, sharing this much
  // Grows with how far the run got: 6 lines when the input is missing, 7 when the table cannot be
  // opened, 8 when reading the input fails.
  std::size_t openingLines;            // how much of the opening comes before the message
  const char* message;
  const char* failedFile;  // named on the reason line
};

TEST(EndToEndWindowsTest, FailedRunReportsWhyAndLeavesTheOldTable) {
  const auto oldTable = [](const fs::path& dir) {
    writeFile(dir / "units.txt", SmallDefinitions);
    writeFile(dir / "vara.uni", "an older table");
  };
  const FailedRunCase cases[] = {
      {"no definition file",
       [](const fs::path& dir) { writeFile(dir / "vara.uni", "an older table"); }, ~0UL, 6,
       "Input file not found!", "units.txt"},
      {"the definition file is a directory: it opens, but cannot be read",
       [](const fs::path& dir) {
         fs::create_directory(dir / "units.txt");
         writeFile(dir / "vara.uni", "an older table");
       },
       ~0UL, 8, "Error reading input file!", "units.txt"},
      {"the table's name is taken by a directory",
       [](const fs::path& dir) {
         writeFile(dir / "units.txt", SmallDefinitions);
         fs::create_directory(dir / "vara.uni");
       },
       ~0UL, 7, "Error opening output file!", "vara.uni"},
      {"the table is read-only",
       [](const fs::path& dir) {
         writeFile(dir / "units.txt", SmallDefinitions);
         writeFile(dir / "vara.uni", "an older table");
         // ASSERT_NE returns from this lambda only; the loop below still runs the row, with the
         // failure recorded.
         ASSERT_NE(::SetFileAttributesW((dir / "vara.uni").c_str(), FILE_ATTRIBUTE_READONLY), 0);
       },
       ~0UL, 7, "Error opening output file!", "vara.uni"},
      {"the table is held open by a program that lets others only read it", oldTable,
       FILE_SHARE_READ, 7, "Error opening output file!", "vara.uni"},
      {"the table is held open by a program that shares it with nobody", oldTable, 0, 7,
       "Error opening output file!", "vara.uni"},
      {"the table is held open by a program that lets others write it but not delete it", oldTable,
       FILE_SHARE_READ | FILE_SHARE_WRITE, 7, "Error opening output file!", "vara.uni"},
  };
  for (const FailedRunCase& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    c.setUp(dir.path());
    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.sharing != ~0UL) {
      // The sharing mode limits what the converter may do with the table while this handle is
      // open.
      held = ::CreateFileW((dir / "vara.uni").c_str(), GENERIC_READ, c.sharing, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }
    const ProgramRun run = runConverter(dir.path());
    // Closed before the checks, because a handle that shares nothing would also keep readFile from
    // opening the table.
    if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
    EXPECT_EQ(run.status, 1u);
    // With openingLines 7, the expected transcript is the first seven lines of Opening and then
    // the message.
    std::vector<std::string> lines(Opening.begin(),
                                   Opening.begin() + static_cast<std::ptrdiff_t>(c.openingLines));
    lines.emplace_back(c.message);
    EXPECT_EQ(run.out, transcript(lines));
    // The reason is Windows' own text, in its language.
    const std::string reasonStart = std::string("vozavav: ") + c.failedFile + ": ";
    // rfind with position 0 can match only at the start, so this is a "starts with" test.
    EXPECT_EQ(run.err.rfind(reasonStart, 0), 0u) << run.err;
    // The 2 is for the closing CR LF: at least one character of reason must stand between prefix
    // and line end.
    EXPECT_GT(run.err.size(), reasonStart.size() + 2);
    // The first CR LF must be the last two characters, which rules out a second line.
    EXPECT_EQ(run.err.find("\r\n"), run.err.size() - 2) << "not one line: " << run.err;
    // For a directory the reason is a fixed English text, so the whole line can be compared. In
    // the other rows the old table must be untouched.
    if (fs::is_directory(dir / "vara.uni")) {
      EXPECT_EQ(run.err, "vozavav: vara.uni: Not a regular file\r\n");
    } else {
      EXPECT_EQ(readFile(dir / "vara.uni"), "an older table");
    }
    std::vector<std::string> namesLeft = {"units.txt", "vara.uni"};
    // The row without a definition file expects vara.uni alone; the converter must not create its
    // input.
    if (!fs::exists(dir / "units.txt")) namesLeft.erase(namesLeft.begin());
    EXPECT_EQ(namesIn(dir.path()), namesLeft);
    ::SetFileAttributesW((dir / "vara.uni").c_str(), FILE_ATTRIBUTE_NORMAL);  // to remove it
  }
}

TEST(EndToEndWindowsTest, TheTableKeepsItsAttributes) {
  TempDir dir;
  writeFile(dir / "units.txt", SmallDefinitions);
  writeFile(dir / "vara.uni", "an older table");
  // The run must replace the contents, yet leave both of these attributes set.
  const DWORD attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
  ASSERT_NE(::SetFileAttributesW((dir / "vara.uni").c_str(), attributes), 0);
  const ProgramRun run = runConverter(dir.path());
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(readFile(dir / "vara.uni"), SmallTable);
  // The mask ignores other attributes the file may have.
  EXPECT_EQ(::GetFileAttributesW((dir / "vara.uni").c_str()) & attributes, attributes);
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"units.txt", "vara.uni"}));
}

// A standard output that is not captured, and the status and error text it leads to. NUL takes all
// writes, so that run succeeds; the other two fail with status 1.
struct ConsoleCase {
  const char* why;
  Stdout mode;
  DWORD status;
  const char* err;
};

TEST(EndToEndWindowsTest, RedirectedOrFailingConsoleStillWritesTheWholeTable) {
  const ConsoleCase cases[] = {
      {"NUL", Stdout::Null, 0, ""},
      {"no standard output", Stdout::Closed, 1, "Error writing to console!\r\n"},
      {"broken pipe", Stdout::BrokenPipe, 1, "Error writing to console!\r\n"},
  };
  for (const ConsoleCase& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    writeFile(dir / "units.txt", SmallDefinitions);
    const ProgramRun run = runConverter(dir.path(), c.mode);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    // Checked in the failing rows too: losing the console must not cost the user the table.
    EXPECT_EQ(readFile(dir / "vara.uni"), SmallTable);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"units.txt", "vara.uni"}));
  }
}

// A program that takes a file name: `defaultFile` is what it reads without an argument,
// `missingStatus` its exit status when the named file does not exist.
struct UnicodeNameCase {
  const char* program;
  const char* programName;
  const char* defaultFile;
  std::string contents;
  DWORD missingStatus;
};

// "/?" alone asks each program for its usage, as it asks Windows' own
// commands; beside another argument it is no option.
TEST(EndToEndWindowsTest, SlashQuestionMarkAloneIsHelp) {
  for (const char* program :
       {VOZAVAV_EXECUTABLE, VOZAVAV_DUMP_EXECUTABLE, VOZAVAV_CHECK_EXECUTABLE}) {
    SCOPED_TRACE(program);
    TempDir dir;
    const ProgramRun run = runProgram(program, dir.path(), {L"/?"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("Usage: ", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
    // An empty folder shows that the converter printed its usage instead of converting.
    EXPECT_TRUE(namesIn(dir.path()).empty());
  }
  TempDir dir;
  // Here "/?" is taken as a file name. Windows allows no question mark in names, so the file
  // cannot exist and the checker reports it with status 2.
  const ProgramRun run = runProgram(VOZAVAV_CHECK_EXECUTABLE, dir.path(), {L"/?", L"units.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err.rfind("vozavav-check: /?: ", 0), 0u) << run.err;
}

TEST(EndToEndWindowsTest, DecompilerAndCheckerTakeAnyUnicodeFileName) {
  // Greek, an emoji beyond the 16-bit plane, and a name no ANSI code page spells.
  const std::string name = "tabel-\xce\xa9-\xf0\x9f\x98\x80-\xe4\xb8\xad";
  const UnicodeNameCase cases[] = {
      {VOZAVAV_DUMP_EXECUTABLE, "vozavav-dump", "vara.uni", SmallTable, 1},
      {VOZAVAV_CHECK_EXECUTABLE, "vozavav-check", "units.txt", SmallDefinitions, 2},
  };
  for (const UnicodeNameCase& c : cases) {
    SCOPED_TRACE(c.programName);
    TempDir dir;
    writeFile(dir / c.defaultFile, c.contents);
    // u8path reads the bytes as UTF-8; a path made straight from the string would go through the
    // ANSI code page and lose characters.
    writeFile(dir.path() / fs::u8path(name), c.contents);
    const ProgramRun byDefault = runProgram(c.program, dir.path());
    // The same output, but for the file's name where the checker gives it.
    std::string expected = byDefault.out;
    const std::string defaultPrefix = std::string(c.defaultFile) + ":";
    // Each search resumes after the inserted name, at its colon, so replaced text is not scanned
    // again. Output without the prefix stays as it was.
    for (std::size_t at = expected.find(defaultPrefix); at != std::string::npos;
         at = expected.find(defaultPrefix, at + name.size())) {
      expected.replace(at, defaultPrefix.size(), name + ":");
    }
    const ProgramRun named = runProgram(c.program, dir.path(), {fs::u8path(name).wstring()});
    EXPECT_EQ(named.status, byDefault.status);
    EXPECT_EQ(named.out, expected);
    // Keeps two empty outputs from passing as equal.
    EXPECT_NE(named.out, "");

    const ProgramRun missing =
        runProgram(c.program, dir.path(), {fs::u8path("x" + name).wstring()});
    EXPECT_EQ(missing.status, c.missingStatus);
    // The name must come back in the message as the same UTF-8 bytes.
    EXPECT_EQ(missing.err.rfind(std::string(c.programName) + ": x" + name + ": ", 0), 0u)
        << missing.err;
  }
}

}  // namespace
}  // namespace vozavav
