#include <fcntl.h>
#include <limits.h>  // NOLINT(modernize-deprecated-headers): for POSIX PATH_MAX
#include <signal.h>  // NOLINT(modernize-deprecated-headers): for POSIX sigaction
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "atomic_file.h"
#include "system_io_posix.h"

namespace vozavav {
namespace {

constexpr int MaxLinkHops = 40;  // as the kernel allows when resolving a path
constexpr int MaxNameAttempts = 100;

// The signals that end the process by default and come from outside the
// run, each of which removes the temporary file first. SIGPIPE and SIGXFSZ
// end it too, but the run ignores them and sees failed writes instead.
constexpr int CleanupSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGIO
    SIGIO,  // also called SIGPOLL
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

sigset_t cleanupSignalSet() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signalNumber : CleanupSignals) sigaddset(&signals, signalNumber);
  return signals;
}

// The temporary file a signal handler must remove. The path is written only
// while the handled signals are blocked, and read only by the handler.
char pendingPath[PATH_MAX + 64];
volatile sig_atomic_t pendingArmed = 0;

// Only async-signal-safe calls, none of whose failures could be reported:
// the process is ending either way. The other cleanup signals are blocked
// meanwhile, so the signal that ends the process is the one that came first.
extern "C" void removePendingAndDie(int signalNumber) {
  if (pendingArmed != 0) static_cast<void>(::unlink(pendingPath));
  static_cast<void>(::signal(signalNumber, SIG_DFL));
  static_cast<void>(::raise(signalNumber));
}

// Blocks the cleanup signals for its lifetime, so that the handler never sees
// a half-updated path or a file that exists but is not yet armed.
class CleanupSignalsBlocked {
 public:
  CleanupSignalsBlocked() {
    const sigset_t blocked = cleanupSignalSet();
    // Fails only for an invalid first argument.
    static_cast<void>(pthread_sigmask(SIG_BLOCK, &blocked, &previous_));
  }
  ~CleanupSignalsBlocked() {
    // As above: a mask saved by the constructor is always valid.
    static_cast<void>(pthread_sigmask(SIG_SETMASK, &previous_, nullptr));
  }
  CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
  CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

 private:
  sigset_t previous_{};
};

// Installs the handler for every cleanup signal the caller has not chosen to
// ignore (nohup, a background job): an ignored signal never ends the run.
// Call with the cleanup signals blocked, so that none can arrive between
// reading a disposition and replacing it.
void installCleanupHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = removePendingAndDie;
  action.sa_mask = cleanupSignalSet();
  for (int signalNumber : CleanupSignals) {
    struct sigaction current {};
    // A disposition that cannot be read might be SIG_IGN, so it is left
    // alone. Without the handler an interrupt can leave a temporary file
    // behind, which is untidy but harmless: no failure here is worth
    // stopping for.
    if (sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    static_cast<void>(sigaction(signalNumber, &action, nullptr));
  }
}

// "dir/name" -> "dir/", "name" -> "".
std::string directoryPrefix(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows symbolic links from `path` to the file they finally name, which
// need not exist. Returns false with errno set if a link cannot be read or
// the chain is too long.
bool resolveLinks(std::string& path, bool& exists, struct stat& status) {
  for (int hops = 0;; ++hops) {
    if (::lstat(path.c_str(), &status) != 0) {
      if (errno != ENOENT) return false;
      exists = false;
      return true;
    }
    if (!S_ISLNK(status.st_mode)) {
      exists = true;
      return true;
    }
    if (hops == MaxLinkHops) {
      errno = ELOOP;
      return false;
    }
    char link[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), link, sizeof link);
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) == sizeof link) {
      errno = ENAMETOOLONG;
      return false;
    }
    const std::string target(link, static_cast<std::size_t>(length));
    if (target.front() == '/') {
      path = target;
    } else {
      path = directoryPrefix(path);
      path += target;
    }
  }
}

}  // namespace

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::fail(int code, std::string path, bool creatingTemporaryFile) {
  discard();
  error_.code = code != 0 ? code : EIO;
  error_.path = std::move(path);
  error_.creatingTemporaryFile = creatingTemporaryFile;
  return false;
}

bool AtomicFile::create(const char* path) {
  discard();
  targetPath_ = path;
  bool exists = false;
  struct stat status {};
  if (!resolveLinks(targetPath_, exists, status)) return fail(errno, targetPath_);
  if (exists) {
    if (!S_ISREG(status.st_mode)) {
      return fail(S_ISDIR(status.st_mode) ? EISDIR : NotRegularFile, targetPath_);
    }
    if (::faccessat(AT_FDCWD, targetPath_.c_str(), W_OK, AT_EACCESS) != 0) {
      return fail(errno, targetPath_);
    }
  }
  // Opened now, so that flushing the rename later cannot fail for want of it.
  const std::string directory = directoryPrefix(targetPath_);
  const char* directoryName = directory.empty() ? "." : directory.c_str();
  directoryFd_ = openFile(directoryName, O_RDONLY | O_DIRECTORY);
  if (directoryFd_ < 0) return fail(errno, directoryName, true);

  CleanupSignalsBlocked blocked;
  installCleanupHandlers();
  // A short name of our own, whatever the target's name: the process id makes
  // it unique among running converters, and a file left by a killed run with
  // the same id only moves us on to the next name. Never more open than the
  // file it replaces, even for a moment: its exact bits come below.
  const mode_t createMode = exists ? (status.st_mode & 0777) : 0666;
  const std::string stem = directory + "vozavav-" + std::to_string(::getpid());
  for (int attempt = 0; attempt < MaxNameAttempts && fd_ < 0; ++attempt) {
    temporaryPath_ = stem + (attempt == 0 ? "" : "-" + std::to_string(attempt)) + ".tmp";
    if (temporaryPath_.size() >= sizeof pendingPath) {
      errno = ENAMETOOLONG;
      break;
    }
    fd_ = openFile(temporaryPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL, createMode);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    temporaryPath_.clear();
    return fail(errno, directoryName, true);
  }
  std::memcpy(pendingPath, temporaryPath_.c_str(), temporaryPath_.size() + 1);
  pendingArmed = 1;

  if (exists && ::fchmod(fd_, status.st_mode & 07777) != 0) return fail(errno, targetPath_);
  return true;
}

bool AtomicFile::commit(const void* data, std::size_t size) {
  if (fd_ < 0) return fail(EBADF, targetPath_);
  const bool flushed = writeAll(fd_, data, size) && ::fsync(fd_) == 0;
  int failureErrno = errno;
  const int fd = fd_;
  fd_ = -1;
  // A failing close may report a lost write, so it counts as a failure.
  const bool closed = ::close(fd) == 0;
  if (flushed && !closed) failureErrno = errno;
  if (!flushed || !closed) return fail(failureErrno, targetPath_);

  {
    CleanupSignalsBlocked blocked;
    if (::rename(temporaryPath_.c_str(), targetPath_.c_str()) != 0) {
      return fail(errno, targetPath_);
    }
    pendingArmed = 0;
    temporaryPath_.clear();
  }

  // Some file systems cannot flush a directory and say EINVAL: there the
  // rename is as durable as that file system makes it.
  const bool synced = ::fsync(directoryFd_) == 0 || errno == EINVAL;
  if (!synced) return fail(errno, targetPath_);
  closeQuietly(directoryFd_);  // opened only to flush it
  directoryFd_ = -1;
  return true;
}

void AtomicFile::discard() {
  closeQuietly(directoryFd_);  // opened only to flush it
  directoryFd_ = -1;
  if (fd_ < 0 && temporaryPath_.empty()) return;
  CleanupSignalsBlocked blocked;
  closeQuietly(fd_);  // the contents are being thrown away
  fd_ = -1;
  if (!temporaryPath_.empty()) {
    // Best effort: the run is already failing; a leftover temporary file is
    // harmless, since every run picks a name no file has.
    static_cast<void>(::unlink(temporaryPath_.c_str()));
    temporaryPath_.clear();
  }
  pendingArmed = 0;
}

}  // namespace vozavav
