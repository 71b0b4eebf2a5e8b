// Replacing a file on Windows: attributes kept, and the targets that cannot
// be replaced refused before anything is made.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "atomic_file.h"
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
  return file.create(path.u8string().c_str()) && file.commit(bytes.data(), bytes.size());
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
       NotRegularFile},
      {"read-only",
       [](const fs::path& table) {
         writeFile(table, "old table");
         ASSERT_NE(::SetFileAttributesW(table.c_str(), FILE_ATTRIBUTE_READONLY), 0);
       },
       ~0UL, ERROR_ACCESS_DENIED},
      // Another program reading the table, letting nobody write it.
      {"held open, shared for reading only", oldTable, FILE_SHARE_READ, ERROR_SHARING_VIOLATION},
      {"held open, not shared at all", oldTable, 0, ERROR_SHARING_VIOLATION},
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
      EXPECT_EQ(file.error().path, table.u8string());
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
  EXPECT_EQ(file.error().path, (dir / "no-such-folder").u8string() + "\\");
  EXPECT_TRUE(file.error().creatingTemporaryFile);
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
    EXPECT_FALSE(file.commit("new", 3));
    EXPECT_EQ(file.error().path, table.u8string());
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

TEST(AtomicFileWindowsTest, LeftoverFilesDoNotGetInTheWay) {
  TempDir dir;
  // What killed runs with this process id would have left: a temporary file,
  // and an old table set aside under the next name.
  const std::string stem = "vozavav-" + std::to_string(::GetCurrentProcessId());
  const std::vector<std::string> leftovers = {stem + "-1.old", stem + ".tmp"};
  for (const std::string& name : leftovers) writeFile(dir / name, "stale");
  writeFile(dir / "vara.uni", "old");
  ASSERT_TRUE(replace(dir / "vara.uni", "new"));
  EXPECT_EQ(readFile(dir / "vara.uni"), "new");
  std::vector<std::string> expected = {"vara.uni", leftovers[0], leftovers[1]};
  EXPECT_EQ(namesIn(dir.path()), expected);
  for (const std::string& name : leftovers) EXPECT_EQ(readFile(dir / name), "stale");
}

}  // namespace
}  // namespace vozavav
