// Replacing a file on Windows: attributes kept, the targets that cannot be
// replaced refused before anything is made, and a console event in the
// middle of a replacement.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "interrupt_cleanup_windows.h"
#include "test_files.h"

namespace vozavav {
namespace {

namespace fs = std::filesystem;
using testing::namesIn;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

bool replace(const fs::path& path, const std::string& bytes) {
  AtomicFile file;
  return file.create(path.u8string().c_str()) && file.commit({bytes});
}

// Holds a file open with the given sharing for as long as it lives.
class HeldFile {
 public:
  HeldFile(const fs::path& path, DWORD sharing)
      : handle_(::CreateFileW(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE);
  }
  ~HeldFile() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

 private:
  HANDLE handle_;
};

TEST(AtomicFileWindowsTest, ReplacesTheFileAndKeepsItsAttributes) {
  TempDir dir;
  const fs::path table = dir / "vara.uni";
  writeFile(table, "old table");
  ASSERT_NE(::SetFileAttributesW(table.c_str(), FILE_ATTRIBUTE_HIDDEN), 0);

  ASSERT_TRUE(replace(table, "new"));
  EXPECT_EQ(readFile(table), "new");
  EXPECT_NE(::GetFileAttributesW(table.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"vara.uni"});
}

TEST(AtomicFileWindowsTest, CreatesANewFileUnderAnyUnicodeName) {
  TempDir dir;
  const fs::path folder = dir.path() / fs::u8path("Tabellen \xce\xa9 \xf0\x9f\x98\x80");
  fs::create_directory(folder);
  ASSERT_TRUE(replace(folder / "vara.uni", "created"));
  EXPECT_EQ(readFile(folder / "vara.uni"), "created");
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"vara.uni"});
}

struct RefusedCase {
  const char* why;
  void (*setUp)(const fs::path& table);
  DWORD sharing;  // if not ~0, the test holds vara.uni open, sharing this much
  int error;
};

TEST(AtomicFileWindowsTest, RefusesTargetsItCannotReplace) {
  const auto oldTable = [](const fs::path& table) { writeFile(table, "old table"); };
  const RefusedCase cases[] = {
      {"a directory", [](const fs::path& table) { fs::create_directory(table); }, ~0UL,
       NotRegularFile.code()},
      {"read-only",
       [](const fs::path& table) {
         writeFile(table, "old table");
         ASSERT_NE(::SetFileAttributesW(table.c_str(), FILE_ATTRIBUTE_READONLY), 0);
       },
       ~0UL, ERROR_ACCESS_DENIED},
      // Another program reading the table, letting nobody write it.
      {"held open, shared for reading only", oldTable, FILE_SHARE_READ, ERROR_SHARING_VIOLATION},
      {"held open, not shared at all", oldTable, 0, ERROR_SHARING_VIOLATION},
      // Writing shared, but the replacement, which deletes the old table, is not.
      {"held open, shared for reading and writing but not deletion", oldTable,
       FILE_SHARE_READ | FILE_SHARE_WRITE, ERROR_SHARING_VIOLATION},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    const fs::path table = dir / "vara.uni";
    c.setUp(table);
    {
      std::unique_ptr<HeldFile> held;
      if (c.sharing != ~0UL) held = std::make_unique<HeldFile>(table, c.sharing);
      AtomicFile file;
      EXPECT_FALSE(file.create(table.u8string().c_str()));
      EXPECT_EQ(file.error().systemError.code(), c.error);
      EXPECT_EQ(file.error().path.view(), table.u8string());
      EXPECT_FALSE(file.error().creatingTemporaryFile);
    }
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"vara.uni"});
    if (!fs::is_directory(table)) {
      EXPECT_EQ(readFile(table), "old table");
      ::SetFileAttributesW(table.c_str(), FILE_ATTRIBUTE_NORMAL);  // so the test can remove it
    }
  }
  // No folder for the temporary file: the failure names the folder.
  TempDir dir;
  AtomicFile file;
  EXPECT_FALSE(file.create((dir / "no-such-folder" / "vara.uni").u8string().c_str()));
  const int pathNotFound = ERROR_PATH_NOT_FOUND;
  EXPECT_EQ(file.error().systemError.code(), pathNotFound);
  EXPECT_EQ(file.error().path.view(), (dir / "no-such-folder").u8string() + "\\");
  EXPECT_TRUE(file.error().creatingTemporaryFile);
}

TEST(AtomicFileWindowsTest, ReplacesAFileHeldOpenByAProgramThatSharesEverything) {
  TempDir dir;
  const fs::path table = dir / "vara.uni";
  writeFile(table, "old table");
  {
    HeldFile held(table, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_TRUE(replace(table, "new"));
  }
  EXPECT_EQ(readFile(table), "new");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"vara.uni"});
}

TEST(AtomicFileWindowsTest, AFailedReplacementLeavesTheOldFile) {
  TempDir dir;
  const fs::path table = dir / "vara.uni";
  writeFile(table, "old table");
  AtomicFile file;
  ASSERT_TRUE(file.create(table.u8string().c_str()));
  {
    // Opened by another program between the start of the run and its end.
    HeldFile held(table, 0);
    EXPECT_FALSE(file.commit({"new"}));
    EXPECT_EQ(file.error().path.view(), table.u8string());
  }
  EXPECT_EQ(readFile(table), "old table");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"vara.uni"});
}

TEST(AtomicFileWindowsTest, AnAbandonedReplacementLeavesTheOldFile) {
  TempDir dir;
  writeFile(dir / "vara.uni", "old");
  {
    AtomicFile file;
    ASSERT_TRUE(file.create((dir / "vara.uni").u8string().c_str()));
    EXPECT_EQ(namesIn(dir.path()).size(), 2u);  // the temporary file is beside it
  }
  EXPECT_EQ(readFile(dir / "vara.uni"), "old");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"vara.uni"});
}

TEST(AtomicFileWindowsTest, TemporaryNamesAreRandomAndLeaveLeftoversAlone) {
  TempDir dir;
  writeFile(dir / "vara.uni", "old");
  // A file of the temporary name pattern that a killed run left, or that
  // somebody put there: neither in the way nor removed.
  const std::string leftover = "vozavav-AbCd09.tmp";
  writeFile(dir / leftover, "left");
  // Two replacements pending at once, each beside the other's temporary file.
  AtomicFile first;
  AtomicFile second;
  ASSERT_TRUE(first.create((dir / "vara.uni").u8string().c_str()));
  ASSERT_TRUE(second.create((dir / "vara.uni").u8string().c_str()));
  std::vector<std::string> temporary;
  for (const std::string& name : namesIn(dir.path())) {
    if (name != "vara.uni" && name != leftover) temporary.push_back(name);
  }
  ASSERT_EQ(temporary.size(), 2u);
  for (const std::string& name : temporary) EXPECT_TRUE(testing::isTemporaryName(name)) << name;

  ASSERT_TRUE(second.commit({"new"}));
  EXPECT_EQ(readFile(dir / "vara.uni"), "new");
  first.discard();
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"vara.uni", leftover}));
  EXPECT_EQ(readFile(dir / leftover), "left");
}

// What Windows does on a console event: calls the handler in a thread of its
// own. Returns what the handler returned.
BOOL deliverConsoleEvent(DWORD event) {
  HANDLE thread = ::CreateThread(
      nullptr, 0,
      [](void* argument) -> DWORD {
        return static_cast<DWORD>(endReplacementOnConsoleEvent(*static_cast<DWORD*>(argument)));
      },
      &event, 0, nullptr);
  if (thread == nullptr) return -1;
  DWORD result = ~0UL;
  if (::WaitForSingleObject(thread, INFINITE) != WAIT_OBJECT_0 ||
      ::GetExitCodeThread(thread, &result) == 0) {
    result = ~0UL;
  }
  ::CloseHandle(thread);
  return static_cast<BOOL>(result);
}

DWORD WINAPI discardFile(void* file) {
  static_cast<AtomicFile*>(file)->discard();
  return 0;
}

// A replacement pending when `event` comes, in this process, which must be
// ended afterwards: the handler leaves every later change to the files
// waiting for the end. Returns 0 if the temporary file went and nothing
// else happened, else 1, saying why on standard error.
int pendingReplacementMeets(DWORD event) {
  TempDir dir;
  const fs::path table = dir / "vara.uni";
  writeFile(table, "old table");
  // Never destroyed: its discard() would wait for the end, as the next
  // check shows.
  auto* file = new AtomicFile;
  std::string problems;
  if (!file->create(table.u8string().c_str())) problems += "create() failed; ";
  if (namesIn(dir.path()).size() != 2) problems += "no temporary file beside the table; ";

  const BOOL handled = deliverConsoleEvent(event);
  if (handled != FALSE) problems += "the event was not passed on to the system's handler; ";
  if (namesIn(dir.path()) != std::vector<std::string>{"vara.uni"}) {
    problems += "the temporary file is still there, or another appeared; ";
  }
  if (readFile(table) != "old table") problems += "the table changed; ";
  HANDLE discarding = ::CreateThread(nullptr, 0, discardFile, file, 0, nullptr);
  if (discarding == nullptr || ::WaitForSingleObject(discarding, 500) != WAIT_TIMEOUT) {
    problems += "changes to the files did not wait for the end; ";
  }
  std::cerr << problems << std::flush;
  return problems.empty() ? 0 : 1;
}

TEST(AtomicFileWindowsTest, AConsoleEventRemovesThePendingTemporaryFileAndNothingElse) {
  struct EventCase {
    const char* name;
    DWORD event;
  };
  const EventCase cases[] = {
      {"Ctrl-C", CTRL_C_EVENT},
      {"Ctrl-Break", CTRL_BREAK_EVENT},
      {"closing the console", CTRL_CLOSE_EVENT},
      {"logging off", CTRL_LOGOFF_EVENT},
      {"shutting down", CTRL_SHUTDOWN_EVENT},
  };
  // Each in a process of its own, which ends as the system's handler would
  // end it, without a word on standard error.
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(::ExitProcess(static_cast<UINT>(pendingReplacementMeets(c.event))),
                ::testing::ExitedWithCode(0), "^$");
  }
}

}  // namespace
}  // namespace vozavav
