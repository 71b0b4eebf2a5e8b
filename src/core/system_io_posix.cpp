#include "system_io_posix.h"

#include <fcntl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): for POSIX SIGPIPE and SIGXFSZ
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "path_walk_posix.h"

namespace vozavav {

int openAt(int directory, const char* name, int flags, mode_t mode) {
  int fd = -1;
  do {
    fd = ::openat(directory, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 || fd > STDERR_FILENO) return fd;

  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int savedErrno = errno;
  ::close(fd);  // a fresh descriptor with nothing written: closing it cannot lose data
  if (moved < 0 && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
    // The file exists only because this call created it, and the caller will
    // never hear of it. Best effort: if this fails too, the open failure is
    // what gets reported.
    static_cast<void>(::unlinkat(directory, name, 0));
  }
  errno = savedErrno;
  return moved;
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

FileHandle openForReading(const char* path) {
  const int fd = openAt(AT_FDCWD, path, O_RDONLY | O_NOFOLLOW);
  if (fd >= 0 || errno != ELOOP) return fd;
  // The file is a symbolic link: it is followed as a replacement follows
  // one, each link on the way examined before it is followed, so that a link
  // another user planted in a shared directory (/tmp) is refused.
  static PathText finalPath;  // kept off the stack: few files are links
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
    opened = openAt(walked.directory, lastNameOf(finalPath), O_RDONLY | noFollow);
  } else {
    errno = ENOENT;  // a link to nothing
  }
  const int savedErrno = errno;
  closeQuietly(walked.directory);
  errno = savedErrno;
  return opened;
}

FileHandle openStandardInput() { return ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1); }

bool isTerminal(FileHandle file) { return ::isatty(file) == 1; }

bool enableTerminalColour(FileHandle /*file*/) {
  const char* terminal = std::getenv("TERM");  // NOLINT(concurrency-mt-unsafe): one thread
  return terminal == nullptr || std::string_view(terminal) != "dumb";
}

bool pathsUseBackslashes() { return false; }

}  // namespace vozavav
