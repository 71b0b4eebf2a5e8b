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

// The directories a walk has still to go through, kept as a path whose
// first name is the next: a link's target takes the link's place in front of
// the rest, as realpath does it. Held at the end of a buffer of its own, so that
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
  // The current directory has no descriptor of its own to fstat.
  const int status = directory == AT_FDCWD ? ::stat(".", &folder) : ::fstat(directory, &folder);
  if (status != 0) return false;
  if (!plantedByAnother(folder, link.st_uid)) return true;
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

// The buffers of a walk that goes through directories or links. Kept in
// static storage, where a walk to a file in the current directory, as most
// runs make, never touches them; only one walk runs at a time.
struct WalkBuffers {
  PendingNames directories;  // the directories still to walk
  // The directories walked, by the names they were opened with from where
  // the walk last started afresh: a link refused among them is named so.
  PathText route;
  PathText target;       // of the link being followed
  PathText refusedLink;  // the route to a link that may not be followed
  char name[MaxNameBytes] = {};
};

WalkBuffers& walkBuffers() {
  static WalkBuffers buffers;
  return buffers;
}

// One walk along a path, a name at a time: first the directories still to
// walk, each opened in the one before it, then the path's last name,
// examined in the last of them. A symbolic link met anywhere on the way is
// followed the one same way: its target takes its place in front of the
// names still to walk, from the root if it is absolute; a link that is the
// last name also takes that name's place in the path. Every step returns
// Failed with the failure recorded and the directory closed.
class PathWalk {
 public:
  PathWalk(PathText& path, WalkedPath& walked, FileError& failure, WalkPurpose purpose)
      : path_(path), walked_(walked), failure_(failure), purpose_(purpose) {}

  bool toLastName() {
    walked_ = WalkedPath{};
    const std::string_view directories = directoryPartOf(path_.view());
    // Most often there are none: the file is in the current directory.
    Step step = directories.empty() ? Step::Next : start(directories);
    while (step == Step::Next) step = directoriesLeft_ ? enterDirectory() : examineLastName();
    return step == Step::Reached;
  }

 private:
  enum class Step { Next, Reached, Failed };

  Step start(std::string_view directories) {
    walkBuffers().directories.clear();
    walkBuffers().route.clear();
    return putFirst(directories) ? Step::Next : failInDirectories();
  }

  // Opens the next directory, skips it if it is "." with more to come, or
  // follows it if it is a link. The last directory opens to create, rename
  // and flush files in, as openStep does.
  Step enterDirectory() {
    WalkBuffers& buffers = walkBuffers();
    const char* name = buffers.name;
    if (!buffers.directories.takeNext(buffers.name)) return failInDirectories();
    directoriesLeft_ = !buffers.directories.empty();
    const bool dot = std::strcmp(name, ".") == 0;
    if (dot && directoriesLeft_) return Step::Next;
    if (!dot && std::strcmp(name, "..") != 0) {
      struct stat status {};
      if (::fstatat(current(), name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return failInDirectories();
      }
      if (S_ISLNK(status.st_mode)) return followLink(name, status, false);
    }
    const int next = openStep(current(), name, !directoriesLeft_, walked_.directoryReadable);
    if (next < 0) return failInDirectories();
    moveTo(next);
    if (!buffers.route.append({name, "/"})) {
      errno = ENAMETOOLONG;
      return failInDirectories();
    }
    return Step::Next;
  }

  // Looks at the path's last name in the directory the walk has reached
  // (the current one, if the path names no other): a file, nothing yet, or
  // a link to follow.
  Step examineLastName() {
    if (walked_.directory < 0) {
      walked_.directory = openStep(AT_FDCWD, ".", true, walked_.directoryReadable);
      if (walked_.directory < 0) return failInDirectories();
    }
    const char* name = lastNameOf(path_);
    if (::fstatat(walked_.directory, name, &walked_.status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return Step::Reached;  // a file yet to be made
      return failOnPath();
    }
    if (!S_ISLNK(walked_.status.st_mode)) {
      walked_.exists = true;
      return Step::Reached;
    }
    return followLink(name, walked_.status, true);
  }

  // Follows the link `name`, found as `status` in the directory the walk
  // has reached: a directory on the way, or the path's last name if
  // `lastName`. A link in /proc that names an open file ends a walk for
  // reading there. A failure names the path for the last name; on the way,
  // the directories of the path, or the link itself if it may not be
  // followed.
  Step followLink(const char* name, const struct stat& status, bool lastName) {
    if (++hops_ > MaxLinkHops) {
      errno = ELOOP;
      return failOnLink(lastName);
    }
    if (!mayFollow(current(), status)) return lastName ? failOnPath() : refuse(name);
    if (lastName && purpose_ == WalkPurpose::Reading && inProc(walked_.directory)) {
      walked_.exists = true;
      walked_.atOpenFileLink = true;
      return Step::Reached;
    }
    PathText& target = walkBuffers().target;
    if (!readLink(current(), name, target)) return failOnLink(lastName);
    if (!lastName) return putFirst(target.view()) ? Step::Next : failInDirectories();
    if (!takeLastNamePlace(target.view())) return failOnPath();
    // A link to a file beside it leaves the walk where it is.
    const std::string_view directories = directoryPartOf(target.view());
    if (directories.empty()) return Step::Next;
    walkBuffers().directories.clear();
    return putFirst(directories) ? Step::Next : failInDirectories();
  }

  // Puts the link's `target` in the place of the last name in the path,
  // after the link's directory unless it is absolute; the walk goes on from
  // that directory. False, with errno ENAMETOOLONG, if it does not fit.
  bool takeLastNamePlace(std::string_view target) {
    const bool absolute = target.front() == '/';
    const std::size_t linkDirectorySize = directoryPartOf(path_.view()).size();
    if (!absolute && linkDirectorySize + target.size() > MaxPathBytes - 1) {
      errno = ENAMETOOLONG;  // named as the link whose target makes it so
      return false;
    }
    // A view of a PathText: it fits.
    static_cast<void>(walkBuffers().route.assign(sliceOf(path_.view(), 0, linkDirectorySize)));
    if (absolute) {
      static_cast<void>(path_.assign(target));  // a link's target always fits
    } else {
      path_.truncate(linkDirectorySize);
      static_cast<void>(path_.append(target));  // fits, as found above
    }
    return true;
  }

  // Puts `names`, a path's directories or a link's target, in front of the
  // directories still to walk, and moves to the root if they begin there.
  // False with errno set on failure.
  bool putFirst(std::string_view names) {
    WalkBuffers& buffers = walkBuffers();
    if (!buffers.directories.putFirst(names)) return false;
    directoriesLeft_ = !buffers.directories.empty();
    if (names.front() != '/') return true;
    const int root = openStep(AT_FDCWD, "/", !directoriesLeft_, walked_.directoryReadable);
    if (root < 0) return false;
    moveTo(root);
    return buffers.route.assign("/");
  }

  // The directory the walk has reached.
  int current() const { return walked_.directory >= 0 ? walked_.directory : AT_FDCWD; }

  void moveTo(int next) {
    closeQuietly(walked_.directory);  // only looked up in
    walked_.directory = next;
  }

  // A link on the way that may not be followed, named by the route to it.
  Step refuse(const char* link) {
    WalkBuffers& buffers = walkBuffers();
    if (!buffers.refusedLink.assign({buffers.route.view(), link})) {
      errno = ENAMETOOLONG;
      return failInDirectories();
    }
    return fail(buffers.refusedLink.view(), false);
  }

  Step failOnLink(bool lastName) { return lastName ? failOnPath() : failInDirectories(); }
  Step failOnPath() { return fail(path_.view(), false); }
  // In the directories of the path, in which no temporary file could be
  // made ("" for the current directory).
  Step failInDirectories() { return fail(directoryPartOf(path_.view()), true); }

  // Records the failure of the last call, on `failedPath`, and closes the
  // directory.
  Step fail(std::string_view failedPath, bool inDirectory) {
    const SystemError error = lastSystemError();
    moveTo(-1);
    failure_.systemError = error;
    failure_.creatingTemporaryFile = inDirectory;
    static_cast<void>(failure_.path.assign(failedPath));  // a view of a PathText: it fits
    return Step::Failed;
  }

  PathText& path_;
  WalkedPath& walked_;
  FileError& failure_;
  WalkPurpose purpose_;
  bool directoriesLeft_ = false;
  int hops_ = 0;
};

}  // namespace

// As the kernel recorded it when it started the program, read without a
// system call. The programs never change it.
uid_t effectiveUser() { return static_cast<uid_t>(::getauxval(AT_EUID)); }

bool plantedByAnother(const struct stat& folder, uid_t owner) {
  constexpr mode_t SharedBits = S_ISVTX | S_IWOTH;
  return (folder.st_mode & SharedBits) == SharedBits && owner != folder.st_uid &&
         owner != effectiveUser();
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
  return PathWalk(path, walked, failure, purpose).toLastName();
}

}  // namespace vozavav
