#include <fcntl.h>
#include <limits.h>  // NOLINT(modernize-deprecated-headers): for POSIX PATH_MAX
#include <signal.h>  // NOLINT(modernize-deprecated-headers): for POSIX sigaction
#include <sys/stat.h>
#include <time.h>  // NOLINT(modernize-deprecated-headers): for POSIX clock_gettime
#include <unistd.h>
#if defined(__linux__)
#include <sys/auxv.h>
#endif
#if defined(__linux__) || defined(__APPLE__)
#include <sys/random.h>  // getentropy
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "atomic_file.h"
#include "system_io_posix.h"

namespace vozavav {
namespace {

constexpr int MaxLinkHops = 40;  // as the kernel allows when resolving a path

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

// The temporary file a signal handler must remove: its name in the
// directory open as pendingDirectory. Both are written only while the
// handled signals are blocked, and read only by the handler.
char pendingName[AtomicFile::TemporaryNameSize];
int pendingDirectory = -1;
volatile sig_atomic_t pendingArmed = 0;

// Only async-signal-safe calls, none of whose failures could be reported:
// the process is ending either way. The other cleanup signals are blocked
// meanwhile, so the signal that ends the process is the one that came first.
extern "C" void removePendingAndDie(int signalNumber) {
  if (pendingArmed != 0) static_cast<void>(::unlinkat(pendingDirectory, pendingName, 0));
  static_cast<void>(::signal(signalNumber, SIG_DFL));
  static_cast<void>(::raise(signalNumber));
}

// Blocks the cleanup signals for its lifetime, so that the handler never sees
// a half-updated name or a file that exists but is not yet armed.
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
// One call per signal installs the handler and reads what it replaced; where
// that was SIG_IGN, it is put back. Call with the cleanup signals blocked: a
// signal that arrives meanwhile waits, and setting SIG_IGN again discards it.
void installCleanupHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = removePendingAndDie;
  action.sa_mask = cleanupSignalSet();
  for (int signalNumber : CleanupSignals) {
    struct sigaction previous {};
    // Without the handler an interrupt can leave a temporary file behind,
    // which is untidy but harmless: no failure here is worth stopping for.
    // Putting SIG_IGN back cannot fail, its arguments being ones the system
    // has just returned.
    if (sigaction(signalNumber, &action, &previous) == 0 && previous.sa_handler == SIG_IGN) {
      static_cast<void>(sigaction(signalNumber, &previous, nullptr));
    }
  }
}

// SipHash-2-4 of one 64-bit word under a 128-bit key: a keyed hash whose
// results tell nothing about the key.
std::uint64_t rotateLeft(std::uint64_t value, int bits) {
  return (value << bits) | (value >> (64 - bits));
}

void sipRounds(std::uint64_t (&v)[4], int rounds) {
  for (int round = 0; round < rounds; ++round) {
    v[0] += v[1];
    v[1] = rotateLeft(v[1], 13) ^ v[0];
    v[0] = rotateLeft(v[0], 32);
    v[2] += v[3];
    v[3] = rotateLeft(v[3], 16) ^ v[2];
    v[0] += v[3];
    v[3] = rotateLeft(v[3], 21) ^ v[0];
    v[2] += v[1];
    v[1] = rotateLeft(v[1], 17) ^ v[2];
    v[2] = rotateLeft(v[2], 32);
  }
}

std::uint64_t sipHash(const std::uint64_t (&key)[2], std::uint64_t word) {
  std::uint64_t v[4] = {key[0] ^ 0x736f6d6570736575ULL, key[1] ^ 0x646f72616e646f6dULL,
                        key[0] ^ 0x6c7967656e657261ULL, key[1] ^ 0x7465646279746573ULL};
  v[3] ^= word;
  sipRounds(v, 2);
  v[0] ^= word;
  const std::uint64_t lengthBlock = std::uint64_t{8} << 56;  // 8 bytes, no partial block
  v[3] ^= lengthBlock;
  sipRounds(v, 2);
  v[0] ^= lengthBlock;
  v[2] ^= 0xff;
  sipRounds(v, 4);
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

// The key for the temporary names: on Linux the 16 random bytes the kernel
// gives every program it starts (AT_RANDOM), read without a system call.
// The C library takes its stack protector's canary from the same bytes,
// which is why names come from a keyed hash and never from the bytes
// themselves: the names other users see say nothing about them.
void readNameKey(std::uint64_t (&key)[2]) {
#if defined(__linux__)
  // getauxval gives the bytes' address as a number.
  const void* kernelRandom =
      reinterpret_cast<const void*>(::getauxval(AT_RANDOM));  // NOLINT(performance-no-int-to-ptr)
  if (kernelRandom != nullptr) {
    std::memcpy(key, kernelRandom, sizeof key);
    return;
  }
#endif
  if (::getentropy(key, sizeof key) == 0) return;
  // No random bytes at all: names from the clock are easier to guess, but
  // the file is still created exclusively, so a guess costs a retry at most.
  timespec now{};
  static_cast<void>(::clock_gettime(CLOCK_REALTIME, &now));
  key[0] = static_cast<std::uint64_t>(now.tv_sec);
  key[1] = static_cast<std::uint64_t>(now.tv_nsec);
}

// The effective user: on Linux as the kernel recorded it when it started the
// program, read without a system call. The converter never changes it.
uid_t effectiveUser() {
#if defined(__linux__)
  return static_cast<uid_t>(::getauxval(AT_EUID));
#else
  return ::geteuid();
#endif
}

// Opens `name` in `directory` as a directory to create, rename and flush
// files in if `last`, or only to look up further names in. One that may be
// written and searched but not read (mode 0300) opens only to name files in,
// and then `readable` is false: it cannot be flushed. A symbolic link is
// never followed here: the walk below examines each one itself.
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

// Appends the names in `path` to `pending`, which holds the names still to
// walk through, the next one last.
void pushNames(const std::string& path, std::vector<std::string>& pending) {
  std::size_t end = path.size();
  while (end > 0) {
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
    if (begin < end) pending.push_back(path.substr(begin, end - begin));
    if (slash == std::string::npos) break;
    end = slash;
  }
}

// "dir/name" -> "dir/", "name" -> "".
std::string directoryPrefix(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// "dir/name" -> "name"; "dir/" -> "." (the directory itself).
std::string nameInDirectory(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.empty() ? "." : name;
}

// Whether the symbolic link `link`, found in the open `directory`, may be
// followed. As Linux's fs.protected_symlinks has it, whatever that setting
// says on this machine: a link in a sticky directory that anyone may write
// to (/tmp) is followed only if it belongs to us or to the directory's owner.
// Otherwise another user could point it at our files and have us replace
// them. False with errno set if it may not, or if the directory cannot be
// examined.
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
// The link is read straight into `target`, never into a buffer on the stack,
// which would deepen every replacement's stack by a page though few follow a
// link.
bool readLink(int directory, const char* name, std::string& target) {
  target.resize(PATH_MAX);
  const ssize_t length = ::readlinkat(directory, name, target.data(), target.size());
  if (length < 0) return false;
  if (static_cast<std::size_t>(length) == target.size()) {
    errno = ENAMETOOLONG;
    return false;
  }
  if (length == 0) {
    errno = ENOENT;  // as the system says of an empty path
    return false;
  }
  target.resize(static_cast<std::size_t>(length));
  return true;
}

// Opens the directory `path` names ("dir/", "../dir/", "/dir/"; "" for the
// directory itself) relative to the open `start` (AT_FDCWD for the current
// directory), shown to the user as `shown` ("" or "dir/"), to create,
// rename and flush files in, as openStep does. The path is walked one name
// at a time, each in a directory open by then, so that every symbolic link
// on the way, not only the last, is examined as mayFollow asks. `hops`
// counts the links followed, here and by the caller, up to MaxLinkHops.
// Returns -1 with errno set on failure, and `refused` the path of the link
// that may not be followed if that is why. `start` stays open.
int openDirectoryPath(int start, const std::string& shown, const std::string& path, int& hops,
                      bool& readable, std::string& refused) {
  std::vector<std::string> pending;
  pushNames(path, pending);
  const bool fromRoot = !path.empty() && path.front() == '/';
  if (!fromRoot && pending.empty()) return openStep(start, ".", true, readable);

  int current = start;
  std::string walked = shown;
  const auto moveTo = [&current, start](int next) {
    if (current != start) closeQuietly(current);
    current = next;
  };
  const auto failed = [&moveTo]() {
    const int savedErrno = errno;
    moveTo(-1);
    errno = savedErrno;
    return -1;
  };
  const auto openRoot = [&]() {
    const int root = openStep(AT_FDCWD, "/", pending.empty(), readable);
    if (root < 0) return false;
    moveTo(root);
    walked = "/";
    return true;
  };
  if (fromRoot && !openRoot()) return failed();
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name == "." && !pending.empty()) continue;
    if (name != "." && name != "..") {
      struct stat status {};
      if (::fstatat(current, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return failed();
      if (S_ISLNK(status.st_mode)) {
        if (++hops > MaxLinkHops) {
          errno = ELOOP;
          return failed();
        }
        std::string target;
        if (!mayFollow(current, status)) {
          refused = walked + name;
          return failed();
        }
        if (!readLink(current, name.c_str(), target)) return failed();
        // The link's names take its place, from the root for an absolute
        // link and otherwise from the directory that holds it.
        pushNames(target, pending);
        if (target.front() == '/' && !openRoot()) return failed();
        continue;
      }
    }
    const int next = openStep(current, name.c_str(), pending.empty(), readable);
    if (next < 0) return failed();
    moveTo(next);
    walked += name + "/";
  }
  return current;
}

// Where the file to replace finally is: its directory, open to create,
// rename and flush files in, and the file there, if there is one yet.
struct TargetLocation {
  int directory = -1;
  bool directoryReadable = false;  // and so may be flushed after the rename
  bool exists = false;
  struct stat status {};  // if it exists
};

// Follows the symbolic links in `path` to the file they finally name, one
// name at a time, each in its own directory, open by then: what is examined
// there is also where the temporary file is created and renamed, whatever
// happens to the path. Sets `path` to that file's path and `target` to where
// it is, with its directory open. Returns false with `failure` saying why if
// a link may not be followed (naming it), a directory cannot be opened
// (naming it, as creatingTemporaryFile), or a link cannot be read or there
// are too many (naming the path); `target.directory` may be open even then.
bool followLinks(std::string& path, TargetLocation& target, FileError& failure) {
  std::string directory = directoryPrefix(path);
  std::string name = nameInDirectory(path);
  std::string refused;
  int hops = 0;
  const auto failed = [&failure](std::string failedPath, bool inDirectory = false) {
    failure.systemError = lastSystemError();
    failure.path = std::move(failedPath);
    failure.creatingTemporaryFile = inDirectory;
    return false;
  };
  target.directory =
      openDirectoryPath(AT_FDCWD, "", directory, hops, target.directoryReadable, refused);
  for (;;) {
    if (target.directory < 0) {
      if (!refused.empty()) return failed(refused);
      return failed(directory, true);
    }
    if (::fstatat(target.directory, name.c_str(), &target.status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return failed(path);
      return true;
    }
    if (!S_ISLNK(target.status.st_mode)) {
      target.exists = true;
      return true;
    }
    if (++hops > MaxLinkHops) {
      errno = ELOOP;
      return failed(path);
    }
    if (!mayFollow(target.directory, target.status)) return failed(path);
    std::string link;
    if (!readLink(target.directory, name.c_str(), link)) return failed(path);
    const std::string linkDirectory = directoryPrefix(link);
    const bool absolute = link.front() == '/';
    path = absolute ? link : directory + link;
    // A link to a file beside it keeps the directory open already.
    if (absolute || !linkDirectory.empty()) {
      const int holder = target.directory;
      target.directory = openDirectoryPath(holder, directory, linkDirectory, hops,
                                           target.directoryReadable, refused);
      const int savedErrno = errno;
      closeQuietly(holder);  // only examined
      errno = savedErrno;
    }
    directory = directoryPrefix(path);
    name = nameInDirectory(path);
  }
}

// Gives the newly created `fd` the owner and group of the file it replaces,
// as far as the system lets us: root may give both; anyone else only a group
// they belong to. Where it may not, the file keeps the owner and group it was
// created with, ours, as a newly written file has them: the replacement goes
// ahead either way.
void keepOwnership(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) == 0) return;
  if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) return;  // ours, then
}

}  // namespace

struct AtomicFile::Platform {
  TargetLocation target;
  // The temporary file's name in target.directory; empty while there is none.
  char temporaryName[TemporaryNameSize] = {};
};

void AtomicFile::PlatformDeleter::operator()(Platform* platform) const { delete platform; }

AtomicFile::AtomicFile() : platform_(new Platform) {}

bool AtomicFile::checkTarget() {
  TargetLocation& target = platform_->target;
  FileError failure;
  if (!followLinks(targetPath_, target, failure)) {
    if (failure.creatingTemporaryFile) {
      return failCreatingTemporaryFile(failure.systemError, failure.path);
    }
    return fail(failure.systemError, failure.path);
  }
  if (!target.exists) return true;
  if (!S_ISREG(target.status.st_mode)) {
    return fail(S_ISDIR(target.status.st_mode) ? SystemError(EISDIR) : NotRegularFile, targetPath_);
  }
  // The rename itself would replace a file we may not write.
  const std::string name = nameInDirectory(targetPath_);
  if (::faccessat(target.directory, name.c_str(), W_OK, AT_EACCESS) != 0) {
    return fail(lastSystemError(), targetPath_);
  }
  // Nor may it replace another user's file in a sticky directory (/tmp)
  // that is not ours either, unless we are root.
  const uid_t user = effectiveUser();
  if (target.status.st_uid != user && user != 0) {
    struct stat folder {};
    if (::fstat(target.directory, &folder) != 0) return fail(lastSystemError(), targetPath_);
    if ((folder.st_mode & S_ISVTX) != 0 && folder.st_uid != user) {
      return fail(SystemError(EPERM), targetPath_);
    }
  }
  return true;
}

bool AtomicFile::createTemporaryFile() {
  CleanupSignalsBlocked blocked;
  installCleanupHandlers();
  if (const SystemError failure = createUnderFreshName()) {
    return failCreatingTemporaryFile(failure, directoryPrefix(targetPath_));
  }
  std::memcpy(pendingName, platform_->temporaryName, TemporaryNameSize);
  pendingDirectory = platform_->target.directory;
  pendingArmed = 1;

  const TargetLocation& target = platform_->target;
  if (target.exists) {
    // The owner first: a change of owner may clear permission bits.
    keepOwnership(fd_, target.status);
    // Every permission bit and the sticky bit are kept. Set-user-ID and
    // set-group-ID are never handed on: the new file may have another owner
    // or group than the one they were given for.
    constexpr mode_t KeptBits = S_ISVTX | S_IRWXU | S_IRWXG | S_IRWXO;
    if (::fchmod(fd_, target.status.st_mode & KeptBits) != 0) {
      return fail(lastSystemError(), targetPath_);
    }
  }
  return true;
}

// The key for the names: on Linux the 16 random bytes the kernel gives every
// program it starts, so a name costs no system call (readNameKey).
SystemError AtomicFile::randomNameBits(std::uint64_t& bits) {
  static std::uint64_t key[2] = {};
  static std::uint64_t namesMade = 0;
  if (namesMade == 0) readNameKey(key);
  bits = sipHash(key, namesMade++);  // every call in a process gives other bits
  return {};
}

AtomicFile::NameAttempt AtomicFile::createExclusively(const char* name) {
  const TargetLocation& target = platform_->target;
  // Never more open than the file it replaces, even for a moment: its exact
  // bits come once it is created.
  const mode_t createMode = target.exists ? (target.status.st_mode & 0777) : 0666;
  fd_ = openAt(target.directory, name, O_WRONLY | O_CREAT | O_EXCL, createMode);
  if (fd_ < 0) return {lastSystemError(), errno == EEXIST};
  std::memcpy(platform_->temporaryName, name, TemporaryNameSize);
  return {};
}

bool AtomicFile::commit(std::initializer_list<std::string_view> pieces) {
  if (fd_ < 0) return fail(SystemError(EBADF), targetPath_);
  const bool flushed = writePieces(pieces) && ::fsync(fd_) == 0;
  SystemError failure = flushed ? SystemError() : lastSystemError();
  const int fd = fd_;
  fd_ = -1;
  // A failing close may report a lost write, so it counts as a failure.
  const bool closed = ::close(fd) == 0;
  if (flushed && !closed) failure = lastSystemError();
  if (failure) return fail(failure, targetPath_);

  TargetLocation& target = platform_->target;
  // The cleanup signals need not wait for the rename: one that comes before
  // it removes the temporary file and leaves the old table; one that comes
  // after it, before pendingArmed is cleared, finds no file of that name to
  // remove. Blocking them would cost two system calls a run.
  const std::string name = nameInDirectory(targetPath_);
  if (::renameat(target.directory, platform_->temporaryName, target.directory, name.c_str()) != 0) {
    return fail(lastSystemError(), targetPath_);
  }
  pendingArmed = 0;
  platform_->temporaryName[0] = '\0';

  // A directory we may not read cannot be flushed, and some file systems
  // cannot flush one (EINVAL): there the rename is as durable as the file
  // system makes it.
  if (target.directoryReadable && ::fsync(target.directory) != 0 && errno != EINVAL) {
    return fail(lastSystemError(), targetPath_);
  }
  closeQuietly(target.directory);  // written only through the files in it
  target.directory = -1;
  return true;
}

void AtomicFile::discard() {
  char* const temporaryName = platform_->temporaryName;
  TargetLocation& target = platform_->target;
  if (fd_ >= 0 || temporaryName[0] != '\0') {
    CleanupSignalsBlocked blocked;
    closeQuietly(fd_);  // the contents are being thrown away
    fd_ = -1;
    if (temporaryName[0] != '\0') {
      // Best effort: the run is already failing; a leftover temporary file
      // is harmless, since every run picks a name no file has.
      static_cast<void>(::unlinkat(target.directory, temporaryName, 0));
      temporaryName[0] = '\0';
    }
    pendingArmed = 0;
  }
  closeQuietly(target.directory);  // written only through the files in it
  target = TargetLocation{};
}

}  // namespace vozavav
