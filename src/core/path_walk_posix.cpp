#include "path_walk_posix.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "system_io_posix.h"

namespace vozavav {
namespace {

constexpr int MaxLinkHops = 40;  // as the kernel allows when resolving a path

// The longest name in a directory, with its null (NAME_MAX).
constexpr std::size_t MaxNameBytes = 256;

// Opens `name` in `directory` as a directory to create, rename and flush
// files in if `last`, or only to look up further names in. One that may be
// written and searched but not read (mode 0300) opens only to name files in,
// and then `readable` is false: it cannot be flushed. A symbolic link is
// never followed here: the walk examines each one itself.
int openStep(int directory, const char* name, bool last, bool& readable) {
  const int noFollow = std::strcmp(name, ".") == 0 ? 0 : O_NOFOLLOW;
  readable = false;
  if (last) {
    const int fd = openAt(directory, name, O_RDONLY | O_DIRECTORY | noFollow);
    readable = fd >= 0;
    if (fd >= 0 || errno != EACCES) return fd;
  }
  // Only to look names up in, or to name files in: never read.
  return openAt(directory, name, O_PATH | O_DIRECTORY | noFollow);
}

// The names a walk has still to go through, kept as a path whose first name
// is the next: a link's target takes the link's place in front of the rest,
// as realpath does it. Held at the end of a buffer of its own, so that
// putting names in front moves nothing.
class PendingNames {
 public:
  // Puts the names of `path` before those pending. False, with errno
  // ENAMETOOLONG, if they do not fit.
  bool putFirst(std::string_view path) {
    if (path.size() + 1 > begin_) {
      errno = ENAMETOOLONG;
      return false;
    }
    begin_ -= path.size() + 1;
    std::memcpy(text_ + begin_, path.data(), path.size());
    text_[begin_ + path.size()] = '/';
    return true;
  }

  // Forgets every name.
  void clear() { begin_ = sizeof text_; }

  // Whether no name is left, only slashes.
  bool empty() const {
    std::size_t at = begin_;
    while (at < sizeof text_ && text_[at] == '/') ++at;
    return at == sizeof text_;
  }

  // Takes the next name into `name`, null-terminated. False, with errno
  // ENAMETOOLONG, if it is longer than a name may be.
  bool takeNext(char (&name)[MaxNameBytes]) {
    while (begin_ < sizeof text_ && text_[begin_] == '/') ++begin_;
    std::size_t end = begin_;
    while (end < sizeof text_ && text_[end] != '/') ++end;
    const std::size_t length = end - begin_;
    if (length >= sizeof name) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::memcpy(name, text_ + begin_, length);
    name[length] = '\0';
    begin_ = end;
    return true;
  }

 private:
  char text_[MaxPathBytes] = {};
  // All zeros until the walk's first clear(), so that the walk, which few
  // runs take, lies in zeroed storage and not among the initialised data
  // that every run touches.
  std::size_t begin_ = 0;
};

// Whether the symbolic link `link`, found in the open `directory`, may be
// followed. As Linux's fs.protected_symlinks has it, whatever that setting
// says on this machine: a link in a sticky directory that anyone may write
// to (/tmp) is followed only if it belongs to us or to the directory's owner.
// Otherwise another user could point it at our files and have us read or
// replace them. False with errno set if it may not, or if the directory
// cannot be examined.
bool mayFollow(int directory, const struct stat& link) {
  struct stat folder {};
  if (::fstat(directory, &folder) != 0) return false;
  constexpr mode_t SharedBits = S_ISVTX | S_IWOTH;
  if ((folder.st_mode & SharedBits) != SharedBits || link.st_uid == folder.st_uid ||
      link.st_uid == effectiveUser()) {
    return true;
  }
  errno = EACCES;
  return false;
}

// Reads the symbolic link `name` in `directory` into `target`. False with
// errno set if it cannot be read, or is too long or empty to name a file.
bool readLink(int directory, const char* name, PathText& target) {
  static char bytes[MaxPathBytes];  // few runs follow a link: kept off the stack
  const ssize_t length = ::readlinkat(directory, name, bytes, sizeof bytes);
  if (length < 0) return false;
  if (static_cast<std::size_t>(length) == sizeof bytes) {
    errno = ENAMETOOLONG;
    return false;
  }
  if (length == 0) {
    errno = ENOENT;  // as the system says of an empty path
    return false;
  }
  return target.assign({bytes, static_cast<std::size_t>(length)});
}

// Whether `directory` is in the /proc file system, whose links may name open
// files rather than paths.
bool inProc(int directory) {
  struct statfs system {};
  constexpr long ProcMagic = 0x9fa0;  // PROC_SUPER_MAGIC
  return ::fstatfs(directory, &system) == 0 && system.f_type == ProcMagic;
}

// One walk through the directories of a path, from an open directory, each
// name looked up in the directory open by then. Kept in static storage:
// only a path through links or directories needs its buffers, and then only
// one walk runs at a time.
class DirectoryWalk {
 public:
  // Opens the directory `path` names ("dir/", "../dir/", "/dir/"; "" for
  // the directory itself) relative to the open `start` (AT_FDCWD for the
  // current directory), shown to the user as `shown` ("" or "dir/"), to
  // create, rename and flush files in, as openStep does. `hops` counts the
  // links followed, here and by the caller. Returns -1 with errno set on
  // failure; refused() then says whether a link that may not be followed
  // is why, and refusedLink() names it. `start` stays open.
  int open(int start, std::string_view shown, std::string_view path, int& hops, bool& readable) {
    refused_ = false;
    pending_.clear();
    start_ = start;
    current_ = start;
    if (!pending_.putFirst(path)) return -1;
    const bool fromRoot = !path.empty() && path.front() == '/';
    if (!fromRoot && pending_.empty()) return openStep(start, ".", true, readable);
    if (!walked_.assign(shown)) return failed(ENAMETOOLONG);
    if (fromRoot && !moveToRoot(readable)) return failed(errno);
    while (!pending_.empty()) {
      if (!pending_.takeNext(name_)) return failed(errno);
      const bool last = pending_.empty();
      if (std::strcmp(name_, ".") == 0 && !last) continue;
      const int step = stepThroughLink(hops, readable);
      if (step < 0) return failed(errno);
      if (step == FollowedLink) continue;
      const int next = openStep(current_, name_, last, readable);
      if (next < 0) return failed(errno);
      moveTo(next);
      if (!walked_.append({name_, "/"})) return failed(ENAMETOOLONG);
    }
    return current_;
  }

  bool refused() const { return refused_; }
  std::string_view refusedLink() const { return refusedLink_.view(); }

 private:
  static constexpr int FollowedLink = 1;

  // If `name_` is a symbolic link, puts its target's names first and
  // returns FollowedLink; 0 if it is not one; -1 with errno set if it may
  // not or cannot be followed.
  int stepThroughLink(int& hops, bool& readable) {
    if (std::strcmp(name_, ".") == 0 || std::strcmp(name_, "..") == 0) return 0;
    struct stat status {};
    if (::fstatat(current_, name_, &status, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISLNK(status.st_mode)) return 0;
    if (++hops > MaxLinkHops) {
      errno = ELOOP;
      return -1;
    }
    if (!mayFollow(current_, status)) {
      refused_ = refusedLink_.assign({walked_.view(), name_});
      if (!refused_) errno = ENAMETOOLONG;
      return -1;
    }
    // The link's names take its place, from the root for an absolute link
    // and otherwise from the directory that holds it.
    if (!readLink(current_, name_, target_) || !pending_.putFirst(target_.view())) return -1;
    if (target_.view().front() == '/' && !moveToRoot(readable)) return -1;
    return FollowedLink;
  }

  bool moveToRoot(bool& readable) {
    const int root = openStep(AT_FDCWD, "/", pending_.empty(), readable);
    if (root < 0) return false;
    moveTo(root);
    return walked_.assign("/");
  }

  void moveTo(int next) {
    if (current_ != start_) closeQuietly(current_);
    current_ = next;
  }

  int failed(int error) {
    moveTo(-1);
    errno = error;
    return -1;
  }

  PendingNames pending_;
  PathText walked_;
  PathText target_;
  PathText refusedLink_;
  bool refused_ = false;
  char name_[MaxNameBytes] = {};
  int start_ = 0;  // set by open(), as the zeros of PendingNames are
  int current_ = 0;
};

DirectoryWalk& directoryWalk() {
  static DirectoryWalk walk;
  return walk;
}

// The walk to a file: its path, rewritten as each link on the way takes
// the place of its name, and where the walk stands, with the directory of
// the path's last name open. Every step returns false with the failure
// recorded, and the directory closed.
class FileWalk {
 public:
  FileWalk(PathText& path, WalkedPath& walked, FileError& failure, WalkPurpose purpose)
      : path_(path), walked_(walked), failure_(failure), purpose_(purpose) {}

  bool toFile() {
    walked_ = WalkedPath{};
    if (!openDirectory(AT_FDCWD, "", directoryPartOf(path_.view()))) return false;
    for (;;) {
      const LastName last = examineLastName();
      if (last != LastName::Link) return last == LastName::Found;
      if (!followLink()) return false;
    }
  }

 private:
  enum class LastName { Found, Link, Failed };

  // Opens `directory` (the directory part of a path, "" for the one
  // `from` is), relative to the open `from`, shown as `shown`.
  bool openDirectory(int from, std::string_view shown, std::string_view directory) {
    if (directory.empty()) {  // most often: no walk, the directory itself
      walked_.directory = openStep(from, ".", true, walked_.directoryReadable);
    } else {
      walked_.directory =
          directoryWalk().open(from, shown, directory, hops_, walked_.directoryReadable);
    }
    if (walked_.directory >= 0) return true;
    if (directoryWalk().refused() && !directory.empty()) {
      return fail(directoryWalk().refusedLink());
    }
    return fail(directoryPartOf(path_.view()), true);
  }

  // Looks at the last name of the path in its directory: a file, nothing
  // yet, or a link to follow. A link in /proc that names an open file ends
  // a walk for reading there.
  LastName examineLastName() {
    const char* name = lastNameOf(path_);
    if (::fstatat(walked_.directory, name, &walked_.status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return LastName::Found;  // a file yet to be made
      return failOnPath();
    }
    if (!S_ISLNK(walked_.status.st_mode)) {
      walked_.exists = true;
      return LastName::Found;
    }
    if (++hops_ > MaxLinkHops) {
      errno = ELOOP;
      return failOnPath();
    }
    if (!mayFollow(walked_.directory, walked_.status)) return failOnPath();
    if (purpose_ == WalkPurpose::Reading && inProc(walked_.directory)) {
      walked_.exists = true;
      walked_.atOpenFileLink = true;
      return LastName::Found;
    }
    return LastName::Link;
  }

  LastName failOnPath() {
    static_cast<void>(fail(path_.view()));
    return LastName::Failed;
  }

  // Puts the link's target in the place of its name in the path, from the
  // link's directory unless it is absolute, and opens the directory of the
  // new last name.
  bool followLink() {
    static PathText link;  // kept off the stack, as the walk's buffers are
    if (!readLink(walked_.directory, lastNameOf(path_), link)) return fail(path_.view());
    const bool absolute = link.view().front() == '/';
    const std::size_t linkDirectorySize = directoryPartOf(path_.view()).size();
    if (!absolute && linkDirectorySize + link.size() > MaxPathBytes - 1) {
      errno = ENAMETOOLONG;  // named as the link whose target makes it so
      return fail(path_.view());
    }
    if (absolute) {
      static_cast<void>(path_.assign(link.view()));  // a link's target always fits
    } else {
      path_.truncate(linkDirectorySize);
      static_cast<void>(path_.append(link.view()));  // fits, as found above
    }
    // A link to a file beside it keeps the directory open already.
    const std::string_view targetDirectory = directoryPartOf(link.view());
    if (!absolute && targetDirectory.empty()) return true;
    const int holder = walked_.directory;
    const bool opened =
        openDirectory(holder, sliceOf(path_.view(), 0, linkDirectorySize), targetDirectory);
    closeQuietly(holder);  // only examined
    return opened;
  }

  // Records the failure of the last call, on `failedPath` (in the directory
  // where no temporary file could be made, with `inDirectory`), and closes
  // the directory. Returns false.
  bool fail(std::string_view failedPath, bool inDirectory = false) {
    const SystemError error = lastSystemError();
    closeQuietly(walked_.directory);
    walked_.directory = -1;
    failure_.systemError = error;
    failure_.creatingTemporaryFile = inDirectory;
    static_cast<void>(failure_.path.assign(failedPath));  // a view of a PathText: it fits
    return false;
  }

  PathText& path_;
  WalkedPath& walked_;
  FileError& failure_;
  WalkPurpose purpose_;
  int hops_ = 0;
};

}  // namespace

// As the kernel recorded it when it started the program, read without a
// system call. The programs never change it.
uid_t effectiveUser() { return static_cast<uid_t>(::getauxval(AT_EUID)); }

const char* lastNameOf(const PathText& path) {
  const std::string_view text = path.view();
  if (text.empty() || text.back() == '/') return ".";
  const std::size_t slash = text.rfind('/');
  return path.c_str() + (slash == std::string_view::npos ? 0 : slash + 1);
}

std::string_view directoryPartOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : sliceOf(path, 0, slash + 1);
}

bool walkPath(PathText& path, WalkedPath& walked, FileError& failure, WalkPurpose purpose) {
  return FileWalk(path, walked, failure, purpose).toFile();
}

}  // namespace vozavav
