#include "system_io_posix.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): for POSIX SIGPIPE and SIGXFSZ
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "path_walk_posix.h"

namespace vozavav {

namespace {

// Moves `fd`, just opened, above the standard streams, as openAt() promises.
// Returns the descriptor it ends up as, or -1 with errno set, `fd` closed.
int aboveStandardStreams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int savedErrno = errno;
  ::close(fd);  // a fresh descriptor with nothing written: closing it cannot lose data
  errno = savedErrno;
  return moved;
}

// `fd`, opened with O_NONBLOCK so that the open did not wait, with it
// cleared, so that reading waits for data. Returns -1 with errno set, `fd`
// closed, if it cannot be cleared.
int readingWaits(int fd) {
  if (fd < 0) return fd;
  // Opened for reading with no other status flag: clearing them all clears O_NONBLOCK.
  if (::fcntl(fd, F_SETFL, 0) == 0) return fd;
  const int savedErrno = errno;
  ::close(fd);  // only opened
  errno = savedErrno;
  return -1;
}

}  // namespace

int openAt(int directory, const char* name, int flags, mode_t mode) {
  int fd = -1;
  do {
    fd = ::openat(directory, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 || fd > STDERR_FILENO) return fd;

  const int moved = aboveStandardStreams(fd);
  if (moved < 0 && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
    // The file exists only because this call created it, and the caller will
    // never hear of it. Best effort: if this fails too, the open failure is
    // what gets reported.
    const int savedErrno = errno;
    static_cast<void>(::unlinkat(directory, name, 0));
    errno = savedErrno;
  }
  return moved;
}

int openReadableAt(int directory, const char* name, int flags) {
  return readingWaits(openAt(directory, name, O_RDONLY | O_NONBLOCK | flags));
}

bool writeAll(FileHandle fd, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, next, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {  // no progress and no error: treat as a full device
      errno = ENOSPC;
      return false;
    }
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool isRegularFile(FileHandle fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

std::ptrdiff_t readSome(FileHandle fd, void* buffer, std::size_t size) {
  ssize_t count = -1;
  do {
    count = ::read(fd, buffer, size);
  } while (count < 0 && errno == EINTR);
  return count;
}

std::string_view describeSystemError(SystemError error) {
  if (error == NotRegularFile) return "Not a regular file";
  // The C library's own table, which never allocates; strerror may, for a
  // code it does not know.
  if (const char* text = ::strerrordesc_np(error.code())) return text;
  char digits[16];
  const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, error.code());
  static FixedText<32> unknown;
  static_cast<void>(
      unknown.assign({"Unknown error ", {digits, static_cast<std::size_t>(written.ptr - digits)}}));
  return unknown;
}

void closeQuietly(FileHandle fd) {
  if (fd >= 0) static_cast<void>(::close(fd));
}

SystemError lastSystemError() { return SystemError(errno != 0 ? errno : EIO); }

FileHandle standardOutput() { return STDOUT_FILENO; }

FileHandle standardError() { return STDERR_FILENO; }

void surviveFailedWrites() {
  static_cast<void>(::signal(SIGPIPE, SIG_IGN));
  static_cast<void>(::signal(SIGXFSZ, SIG_IGN));
}

namespace {

// Opens `path`, which names directories, for reading with O_NONBLOCK, as
// openAt() opens files, if no symbolic link lies anywhere on it: the kernel
// then resolves it as the walk would, in one call. Returns -1 with errno
// ELOOP if a link does, or with whatever else openat2 says where it is not
// to be had.
int openWithoutLinks(const char* path) {
  open_how how{};
  how.flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  long fd = -1;
  do {
    fd = ::syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  return aboveStandardStreams(static_cast<int>(fd));
}

// Whether openWithoutLinks() failing with `error` leaves the path to the
// walk: a link on it (ELOOP), or a kernel or sandbox that does not offer
// openat2 or its resolution flags, which may say so in many ways (ENOSYS,
// EPERM, EACCES, EINVAL, E2BIG, ...). Only the answers that a path without
// links gets alike from the kernel and from the walk are final.
bool leftToTheWalk(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case EMFILE:
    case ENFILE:
    case ENOMEM: return false;
    default: return true;
  }
}

// Opens `path` for reading with O_NONBLOCK by walking it, each link on it
// examined before it is followed (walkPath()).
int openWalked(const char* path) {
  static PathText finalPath;  // kept off the stack: few paths are walked
  static FileError failure;
  if (!finalPath.assign(path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  WalkedPath walked;
  if (!walkPath(finalPath, walked, failure, WalkPurpose::Reading)) {
    errno = failure.systemError.code();
    return -1;
  }
  int opened = -1;
  if (walked.exists) {
    const int noFollow = walked.atOpenFileLink ? 0 : O_NOFOLLOW;
    opened = openAt(walked.directory, lastNameOf(finalPath), O_RDONLY | O_NONBLOCK | noFollow);
  } else {
    errno = ENOENT;  // a link to nothing
  }
  const int savedErrno = errno;
  closeQuietly(walked.directory);
  errno = savedErrno;
  return opened;
}

// `fd` if it is a regular file or a directory; otherwise, or if that cannot
// be told, -1 with `fd` closed, lastSystemError() reading as NotRegularFile
// for a file of another kind.
int storedFileOnly(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    const int savedErrno = errno;
    closeQuietly(fd);  // only opened
    errno = savedErrno;
    return -1;
  }
  if (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) return fd;
  closeQuietly(fd);  // only opened
  errno = NotRegularFile.code();
  return -1;
}

}  // namespace

FileHandle openForReading(const char* path, ReadableFiles files) {
  // A name in the current directory is walked only if it is a link. A path
  // through directories is opened in one call only where no link lies on
  // it: the kernel would follow a link among the directories under its own
  // rule, not ours. It is walked where one does, or where openat2 is not to
  // be had.
  const bool inCurrentDirectory = std::strchr(path, '/') == nullptr;
  int fd = inCurrentDirectory ? openAt(AT_FDCWD, path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW)
                              : openWithoutLinks(path);
  if (fd < 0 && (errno == ELOOP || (!inCurrentDirectory && leftToTheWalk(errno)))) {
    fd = openWalked(path);
  }
  if (fd < 0) return fd;
  // O_NONBLOCK, which kept the open from waiting for a FIFO's writer,
  // changes nothing in reading a regular file or a directory: only other
  // files need it cleared.
  return files == ReadableFiles::Stored ? storedFileOnly(fd) : readingWaits(fd);
}

FileHandle openStandardInput() { return ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1); }

bool isTerminal(FileHandle file) { return ::isatty(file) == 1; }

bool enableTerminalColour(FileHandle /*file*/) {
  const char* terminal = std::getenv("TERM");  // NOLINT(concurrency-mt-unsafe): one thread
  return terminal == nullptr || std::string_view(terminal) != "dumb";
}

bool pathsUseBackslashes() { return false; }

}  // namespace vozavav
