#include "path_walk_posix.h"

#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/auxv.h>
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <cstring>
#include <string_view>

#include "system_io_posix.h"

namespace vozavav {
namespace {

constexpr int MaxLinkHops = 40;  // as the kernel allows when resolving a path

// The longest name in a directory, with its null (NAME_MAX).
constexpr std::size_t MaxNameBytes = 256;

// How to open a directory that may be searched but not read, only to name
// files in it: Linux's O_PATH, or POSIX's O_SEARCH where there is no O_PATH.
// 0 where the system has neither: such a directory then cannot be used.
#if defined(O_PATH)
constexpr int SearchOnly = O_PATH;
#elif defined(O_SEARCH)
constexpr int SearchOnly = O_SEARCH;
#else
constexpr int SearchOnly = 0;
#endif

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
    if (fd >= 0 || errno != EACCES || SearchOnly == 0) return fd;
  }
  constexpr int LookUpOnly = SearchOnly != 0 ? SearchOnly : O_RDONLY;
  return openAt(directory, name, LookUpOnly | O_DIRECTORY | noFollow);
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
  std::size_t begin_ = sizeof text_;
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
#if defined(__linux__)
  struct statfs system {};
  constexpr long ProcMagic = 0x9fa0;  // PROC_SUPER_MAGIC
  return ::fstatfs(directory, &system) == 0 && system.f_type == ProcMagic;
#else
  static_cast<void>(directory);
  return false;
#endif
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
  // failure, and `refused` the path of the link that may not be followed if
  // that is why. `start` stays open.
  int open(int start, std::string_view shown, std::string_view path, int& hops, bool& readable,
           PathText& refused) {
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
      const int step = stepThroughLink(hops, readable, refused);
      if (step < 0) return failed(errno);
      if (step == FollowedLink) continue;
      const int next = openStep(current_, name_, last, readable);
      if (next < 0) return failed(errno);
      moveTo(next);
      if (!walked_.append({name_, "/"})) return failed(ENAMETOOLONG);
    }
    return current_;
  }

 private:
  static constexpr int FollowedLink = 1;

  // If `name_` is a symbolic link, puts its target's names first and
  // returns FollowedLink; 0 if it is not one; -1 with errno set if it may
  // not or cannot be followed.
  int stepThroughLink(int& hops, bool& readable, PathText& refused) {
    if (std::strcmp(name_, ".") == 0 || std::strcmp(name_, "..") == 0) return 0;
    struct stat status {};
    if (::fstatat(current_, name_, &status, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISLNK(status.st_mode)) return 0;
    if (++hops > MaxLinkHops) {
      errno = ELOOP;
      return -1;
    }
    if (!mayFollow(current_, status)) {
      if (!refused.assign(walked_.view()) || !refused.append(name_)) errno = ENAMETOOLONG;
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
  char name_[MaxNameBytes] = {};
  int start_ = -1;
  int current_ = -1;
};

DirectoryWalk& directoryWalk() {
  static DirectoryWalk walk;
  return walk;
}

bool failWith(FileError& failure, SystemError error, std::string_view path,
              bool inDirectory = false) {
  failure.systemError = error;
  failure.creatingTemporaryFile = inDirectory;
  if (!failure.path.assign(path)) static_cast<void>(failure.path.assign("..."));
  return false;
}

}  // namespace

// On Linux as the kernel recorded it when it started the program, read
// without a system call. The programs never change it.
uid_t effectiveUser() {
#if defined(__linux__)
  return static_cast<uid_t>(::getauxval(AT_EUID));
#else
  return ::geteuid();
#endif
}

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
  walked = WalkedPath{};
  static PathText refused;  // kept off the stack, as the walk's buffers are
  refused.clear();
  int hops = 0;
  static PathText directory;  // kept off the stack, as the walk's buffers are
  static PathText link;
  static char name[MaxNameBytes];
  const auto failed = [&failure, &walked](std::string_view failedPath, bool inDirectory = false) {
    const SystemError error = lastSystemError();
    closeQuietly(walked.directory);
    walked.directory = -1;
    return failWith(failure, error, failedPath, inDirectory);
  };
  const auto locate = [&path]() {
    const std::string_view last = lastNameOf(path);
    if (last.size() >= sizeof name) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::memcpy(name, last.data(), last.size());
    name[last.size()] = '\0';
    return directory.assign(directoryPartOf(path.view()));
  };
  if (!locate()) return failed(path.view());
  walked.directory =
      directoryWalk().open(AT_FDCWD, "", directory.view(), hops, walked.directoryReadable, refused);
  for (;;) {
    if (walked.directory < 0) {
      if (!refused.empty()) return failed(refused.view());
      return failed(directory.view(), true);
    }
    if (::fstatat(walked.directory, name, &walked.status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return failed(path.view());
      return true;
    }
    if (!S_ISLNK(walked.status.st_mode)) {
      walked.exists = true;
      return true;
    }
    if (++hops > MaxLinkHops) {
      errno = ELOOP;
      return failed(path.view());
    }
    if (!mayFollow(walked.directory, walked.status)) return failed(path.view());
    if (purpose == WalkPurpose::Reading && inProc(walked.directory)) {
      walked.exists = true;
      walked.atOpenFileLink = true;
      return true;
    }
    if (!readLink(walked.directory, name, link)) return failed(path.view());
    const bool absolute = link.view().front() == '/';
    // The link's path from here: its target, from the directory that holds
    // the link unless it is absolute.
    const std::string_view linkDirectory = directoryPartOf(link.view());
    if (!absolute && directory.size() + link.size() > MaxPathBytes - 1) {
      errno = ENAMETOOLONG;
      return failed(path.view());
    }
    static_cast<void>(path.assign(absolute ? std::string_view() : directory.view()));
    static_cast<void>(path.append(link.view()));
    // A link to a file beside it keeps the directory open already.
    if (absolute || !linkDirectory.empty()) {
      const int holder = walked.directory;
      walked.directory = directoryWalk().open(holder, directory.view(), linkDirectory, hops,
                                              walked.directoryReadable, refused);
      const int savedErrno = errno;
      closeQuietly(holder);  // only examined
      errno = savedErrno;
    }
    if (!locate()) return failed(path.view());
  }
}

}  // namespace vozavav
