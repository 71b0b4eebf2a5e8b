#include "atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_support.h"

namespace vozavav {
namespace {

namespace fs = std::filesystem;
using testing::namesIn;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

mode_t modeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  return status.st_mode & 07777;
}

bool replace(const fs::path& path, const std::string& bytes) {
  AtomicFile file;
  return file.create(path.c_str()) && file.commit({bytes});
}

TEST(AtomicFileTest, ReplacesTheFileAndKeepsItsPermissions) {
  TempDir dir;
  writeFile(dir / "vara.uni", "old table");
  ASSERT_EQ(::chmod((dir / "vara.uni").c_str(), 0640), 0);

  ASSERT_TRUE(replace(dir / "vara.uni", "new"));
  EXPECT_EQ(readFile(dir / "vara.uni"), "new");
  EXPECT_EQ(modeOf(dir / "vara.uni"), 0640u);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"vara.uni"});
}

TEST(AtomicFileTest, WritesThePiecesOneAfterAnother) {
  TempDir dir;
  writeFile(dir / "vara.uni", "old table");
  AtomicFile file;
  ASSERT_TRUE(file.create((dir / "vara.uni").c_str()));
  ASSERT_TRUE(file.commit({"categories", "", std::string_view("\0units", 6)}));
  EXPECT_EQ(readFile(dir / "vara.uni"), std::string("categories\0units", 16));
}

// An access control list as the extended attribute holds it: a version
// word, then entries of a tag, permission bits and an id, little-endian.
std::string aclBytes(std::initializer_list<std::array<unsigned, 3>> entries) {
  std::string bytes = {'\2', '\0', '\0', '\0'};
  for (const auto& [tag, permissions, id] : entries) {
    for (const unsigned value :
         {tag, tag >> 8, permissions, permissions >> 8, id, id >> 8, id >> 16, id >> 24}) {
      bytes += static_cast<char>(value & 0xFF);
    }
  }
  return bytes;
}

constexpr unsigned AclUserObject = 0x01, AclGroupObject = 0x04, AclGroup = 0x08, AclMask = 0x10,
                   AclOther = 0x20, AclUndefinedId = 0xFFFFFFFF;
constexpr char AclName[] = "system.posix_acl_access";

std::string aclOf(const fs::path& path) {
  char bytes[1024];
  const ssize_t size = ::getxattr(path.c_str(), AclName, bytes, sizeof bytes);
  return size < 0 ? std::string() : std::string(bytes, static_cast<std::size_t>(size));
}

TEST(AtomicFileTest, KeepsTheAccessControlList) {
  // The file's own group may not read it; another group, by name, may.
  const std::string acl = aclBytes({{AclUserObject, 6, AclUndefinedId},
                                    {AclGroupObject, 0, AclUndefinedId},
                                    {AclGroup, 4, 54321},
                                    {AclMask, 4, AclUndefinedId},
                                    {AclOther, 0, AclUndefinedId}});
  TempDir dir;
  writeFile(dir / "vara.uni", "old table");
  if (::setxattr((dir / "vara.uni").c_str(), AclName, acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "this file system keeps no access control lists (errno " << errno << ")";
  }
  ASSERT_EQ(modeOf(dir / "vara.uni"), 0640u);

  ASSERT_TRUE(replace(dir / "vara.uni", "new"));
  EXPECT_EQ(readFile(dir / "vara.uni"), "new");
  EXPECT_EQ(aclOf(dir / "vara.uni"), acl);
  EXPECT_EQ(modeOf(dir / "vara.uni"), 0640u);
}

TEST(AtomicFileTest, NewFileGetsTheUsualPermissions) {
  TempDir dir;
  const mode_t previous = ::umask(027);
  const bool replaced = replace(dir / "vara.uni", "");
  ::umask(previous);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(readFile(dir / "vara.uni"), "");
  EXPECT_EQ(modeOf(dir / "vara.uni"), 0640u);  // 0666 less the umask
}

TEST(AtomicFileTest, ReplacesWhatASymbolicLinkNames) {
  TempDir dir;
  fs::create_directory(dir / "tables");
  writeFile(dir / "tables" / "real.uni", "old");
  fs::create_symlink("tables/real.uni", dir / "vara.uni");
  fs::create_symlink("tables/new.uni", dir / "dangling.uni");
  // A name as long as the file system allows leaves no room to add to it.
  const std::string longName(255, 'x');
  writeFile(dir / "tables" / longName, "old");
  fs::create_symlink("tables/" + longName, dir / "long.uni");

  ASSERT_TRUE(replace(dir / "vara.uni", "new"));
  ASSERT_TRUE(replace(dir / "dangling.uni", "created"));
  ASSERT_TRUE(replace(dir / "long.uni", "long"));
  EXPECT_EQ(readFile(dir / "tables" / longName), "long");
  EXPECT_TRUE(fs::is_symlink(dir / "vara.uni"));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.uni"));
  EXPECT_EQ(readFile(dir / "tables" / "real.uni"), "new");
  EXPECT_EQ(readFile(dir / "tables" / "new.uni"), "created");
  EXPECT_EQ(namesIn(dir / "tables"), (std::vector<std::string>{"new.uni", "real.uni", longName}));
}

TEST(AtomicFileTest, FollowsLinksOnTheWayToTheFile) {
  // The directories on the way are walked one name at a time, with the
  // links among them followed from where they stand.
  TempDir dir;
  fs::create_directories(dir / "a" / "b");
  fs::create_directory(dir / "links");
  writeFile(dir / "a" / "b" / "real.uni", "old");
  fs::create_symlink("../a", dir / "links" / "up");                 // relative, with ".."
  fs::create_symlink(dir / "a" / "b", dir / "links" / "absolute");  // absolute
  fs::create_symlink("up/b", dir / "links" / "chained");            // a link through a link
  fs::create_symlink("chained/real.uni", dir / "links" / "table.uni");
  fs::create_symlink("absolute/new.uni", dir / "links" / "new.uni");
  fs::create_symlink("loop", dir / "links" / "loop");
  const std::pair<std::string, std::string> cases[] = {
      {"links/up/b/real.uni", "a/b/real.uni"},
      {"links/./absolute/../b/real.uni", "a/b/real.uni"},
      {"links/table.uni", "a/b/real.uni"},
      {"links/new.uni", "a/b/new.uni"},
  };
  for (const auto& [path, replaced] : cases) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(replace(dir / path, path));
    EXPECT_EQ(readFile(dir / replaced), path);
  }
  EXPECT_EQ(namesIn(dir / "a" / "b"), (std::vector<std::string>{"new.uni", "real.uni"}));

  AtomicFile file;
  EXPECT_FALSE(file.create((dir / "links" / "loop" / "vara.uni").c_str()));
  EXPECT_EQ(file.error().systemError.code(), ELOOP);
  EXPECT_EQ(file.error().path.view(), (dir / "links" / "loop/").string());
  EXPECT_TRUE(file.error().creatingTemporaryFile);
}

TEST(AtomicFileTest, ReadsAndReplacesTheFileItFoundWhateverThePathBecomes) {
  // Found once, through a link to a directory that then leads elsewhere: the
  // file read and the file replaced are still the one found.
  TempDir dir;
  for (const char* folder : {"first", "second"}) {
    fs::create_directory(dir / folder);
    writeFile(dir / folder / "units.txt", folder);
  }
  fs::create_directory_symlink("first", dir / "linked");
  AtomicFile file;
  ASSERT_TRUE(file.locate((dir / "linked" / "units.txt").c_str()));
  fs::remove(dir / "linked");
  fs::create_directory_symlink("second", dir / "linked");
  const FileHandle fd = file.openTargetForReading();
  ASSERT_GE(fd, 0);
  char bytes[16];
  const std::ptrdiff_t count = readSome(fd, bytes, sizeof bytes);
  closeQuietly(fd);
  EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(std::max<std::ptrdiff_t>(count, 0))),
            "first");
  ASSERT_TRUE(file.create());
  ASSERT_TRUE(file.commit({"fixed"}));
  EXPECT_EQ(readFile(dir / "first" / "units.txt"), "fixed");
  EXPECT_EQ(readFile(dir / "second" / "units.txt"), "second");

  // A file yet to be made has nothing to read; nothing located, nothing to create.
  AtomicFile missing;
  ASSERT_TRUE(missing.locate((dir / "first" / "new.txt").c_str()));
  EXPECT_LT(missing.openTargetForReading(), 0);
  EXPECT_EQ(lastSystemError().code(), ENOENT);
  AtomicFile unlocated;
  EXPECT_FALSE(unlocated.create());
}

struct RefusedCase {
  const char* path;        // in the scratch directory
  const char* failedPath;  // relative to the scratch directory
  SystemError error;
  bool creatingTemporaryFile;
};

TEST(AtomicFileTest, RefusesTargetsItCannotReplaceAndSaysWhy) {
  TempDir dir;
  fs::create_directory(dir / "vara.uni");
  fs::create_symlink("loop.uni", dir / "loop.uni");
  fs::create_symlink("vara.uni", dir / "folder.uni");
  const RefusedCase cases[] = {
      {"vara.uni", "vara.uni", SystemError(EISDIR), false},
      {"loop.uni", "loop.uni", SystemError(ELOOP), false},
      // The failure names the file a link leads to.
      {"folder.uni", "vara.uni", SystemError(EISDIR), false},
      {"no-such-directory/vara.uni", "no-such-directory/", SystemError(ENOENT), true},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.path);
    AtomicFile file;
    EXPECT_FALSE(file.create((dir / c.path).c_str()));
    EXPECT_EQ(file.error().systemError.code(), c.error.code());
    EXPECT_EQ(file.error().path.view(), (dir / c.failedPath).string());
    EXPECT_EQ(file.error().creatingTemporaryFile, c.creatingTemporaryFile);
  }
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"folder.uni", "loop.uni", "vara.uni"}));
}

TEST(AtomicFileTest, AnAbandonedReplacementLeavesTheOldFile) {
  TempDir dir;
  writeFile(dir / "vara.uni", "old");
  {
    AtomicFile file;
    ASSERT_TRUE(file.create((dir / "vara.uni").c_str()));
    EXPECT_EQ(namesIn(dir.path()).size(), 2u);  // the temporary file is beside it
  }
  EXPECT_EQ(readFile(dir / "vara.uni"), "old");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"vara.uni"});
}

TEST(AtomicFileTest, LeftoverTemporaryFilesNeitherStopNorGo) {
  // Files of the temporary name pattern that killed runs left beside the
  // table, or that somebody put there: each replacement picks a name of its
  // own, and removes only the file it made.
  TempDir dir;
  const std::vector<std::string> leftovers = {"vozavav-000000.tmp", "vozavav-AbCd09.tmp",
                                              "vozavav-zzzzzz.tmp"};
  for (const std::string& name : leftovers) writeFile(dir / name, "left");

  std::set<std::string> made;
  {
    AtomicFile files[3];
    for (AtomicFile& file : files) ASSERT_TRUE(file.create((dir / "vara.uni").c_str()));
    for (const std::string& name : namesIn(dir.path())) {
      if (std::find(leftovers.begin(), leftovers.end(), name) == leftovers.end()) {
        made.insert(name);
      }
    }
  }
  EXPECT_EQ(made.size(), 3u);
  for (const std::string& name : made) EXPECT_TRUE(testing::isTemporaryName(name)) << name;
  EXPECT_EQ(namesIn(dir.path()), leftovers);  // abandoned, each one removed
  ASSERT_TRUE(replace(dir / "vara.uni", "new"));
  EXPECT_EQ(readFile(dir / "vara.uni"), "new");
  for (const std::string& name : leftovers) EXPECT_EQ(readFile(dir / name), "left") << name;
  EXPECT_EQ(namesIn(dir.path()).size(), leftovers.size() + 1);
}

TEST(AtomicFileTest, SetIdBitsAreNotHandedOn) {
  TempDir dir;
  const std::pair<mode_t, mode_t> cases[] = {{04755, 0755}, {02750, 0750}, {06711, 0711}};
  for (const auto& [before, after] : cases) {
    SCOPED_TRACE(before);
    writeFile(dir / "vara.uni", "old table");
    ASSERT_EQ(::chmod((dir / "vara.uni").c_str(), before), 0);
    ASSERT_TRUE(replace(dir / "vara.uni", "new"));
    EXPECT_EQ(modeOf(dir / "vara.uni"), after);
  }
}

TEST(AtomicFileTest, OwnLinksAreFollowedInSharedDirectoriesToo) {
  // A sticky directory anyone may write to, such as /tmp: a link there that
  // belongs to whoever runs the replacement is theirs to follow.
  TempDir dir;
  fs::create_directory(dir / "shared");
  ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
  writeFile(dir / "real.uni", "old");
  fs::create_symlink("../real.uni", dir / "shared" / "vara.uni");
  fs::create_symlink(dir / "made.uni", dir / "shared" / "dangling.uni");
  ASSERT_TRUE(replace(dir / "shared" / "vara.uni", "new"));
  ASSERT_TRUE(replace(dir / "shared" / "dangling.uni", "created"));
  EXPECT_EQ(readFile(dir / "real.uni"), "new");
  EXPECT_EQ(readFile(dir / "made.uni"), "created");
  EXPECT_EQ(namesIn(dir / "shared"), (std::vector<std::string>{"dangling.uni", "vara.uni"}));
}

}  // namespace
}  // namespace vozavav
