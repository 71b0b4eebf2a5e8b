#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/random.h>  // getentropy
#include <sys/stat.h>
#include <time.h>  // NOLINT(modernize-deprecated-headers): for POSIX clock_gettime
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>  // renameat
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "access_acl_posix.h"
#include "atomic_file.h"
#include "interrupt_cleanup_posix.h"
#include "path_walk_posix.h"
#include "system_io_posix.h"

namespace vozavav {
namespace {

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

// The key for the temporary names: the 16 random bytes the kernel gives
// every program it starts (AT_RANDOM), read without a system call.
// The C library takes its stack protector's canary from the same bytes,
// which is why names come from a keyed hash and never from the bytes
// themselves: the names other users see say nothing about them.
void readNameKey(std::uint64_t (&key)[2]) {
  // getauxval gives the bytes' address as a number.
  const void* kernelRandom =
      reinterpret_cast<const void*>(::getauxval(AT_RANDOM));  // NOLINT(performance-no-int-to-ptr)
  if (kernelRandom != nullptr) {
    std::memcpy(key, kernelRandom, sizeof key);
    return;
  }
  if (::getentropy(key, sizeof key) == 0) return;
  // No random bytes at all: names from the clock are easier to guess, but
  // the file is still created exclusively, so a guess costs a retry at most.
  timespec now{};
  static_cast<void>(::clock_gettime(CLOCK_REALTIME, &now));
  key[0] = static_cast<std::uint64_t>(now.tv_sec);
  key[1] = static_cast<std::uint64_t>(now.tv_nsec);
}

// Gives the newly created `fd` the owner and group of the file it replaces,
// as far as the system lets us: root may give both; anyone else only a group
// they belong to. Where it may not, the file keeps the owner it was created
// with, ours, as a newly written file has it. Returns which of the two it
// has; `ownerLost` is why the owner is another, if it is.
OwnershipKept keepOwnership(int fd, const struct stat& old, SystemError& ownerLost) {
  if (::fchown(fd, old.st_uid, old.st_gid) == 0) return {};
  OwnershipKept kept;
  // Created by us, the file is ours already: only another owner is lost.
  kept.owner = old.st_uid == effectiveUser();
  if (!kept.owner) ownerLost = lastSystemError();
  kept.group = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
  return kept;
}

// The permission bits for a file that replaces one of mode `old` and keeps
// of its owner and group what `kept` says: set-user-ID and set-group-ID are
// never handed on, since the new file may have another owner or group than
// the one they were given for. With `ownerAlone`, only the owner's bits.
mode_t permissionBitsFor(mode_t old, OwnershipKept kept, bool ownerAlone) {
  const ClassPermissions narrowed =
      narrowedPermissions({(old >> 6) & 7U, (old >> 3) & 7U, old & 7U}, kept);
  mode_t bits = (old & S_ISVTX) | static_cast<mode_t>(narrowed.owner << 6);
  if (!ownerAlone) bits |= static_cast<mode_t>(narrowed.group << 3 | narrowed.other);
  return bits;
}

}  // namespace

bool AtomicFile::locateTarget() {
  // The walk records its failure where a failure of ours goes. A directory
  // it could not open is the target's, in which the temporary file would
  // have been made: that failure is recorded as any other of its kind.
  if (walkPath(targetPath_, platform_.target, error_)) return true;
  if (error_.creatingTemporaryFile) {
    return failCreatingTemporaryFile(error_.systemError, directoryPartOf(targetPath_.view()));
  }
  discard();
  return false;
}

FileHandle AtomicFile::openTargetForReading() const {
  const WalkedPath& target = platform_.target;
  if (!located_ || !target.exists) {
    errno = located_ ? ENOENT : EBADF;  // a file yet to be made, or no walk
    return -1;
  }
  return openReadableAt(target.directory, lastNameOf(targetPath_), O_NOFOLLOW);
}

bool AtomicFile::findReplaceableTarget() {
  const WalkedPath& target = platform_.target;
  if (!target.exists) return true;
  if (!S_ISREG(target.status.st_mode)) {
    return fail(S_ISDIR(target.status.st_mode) ? SystemError(EISDIR) : NotRegularFile, targetPath_);
  }
  // The rename itself would replace a file we may not write.
  if (::faccessat(target.directory, lastNameOf(targetPath_), W_OK, AT_EACCESS) != 0) {
    return fail(lastSystemError(), targetPath_);
  }
  const uid_t user = effectiveUser();
  if (target.status.st_uid == user) return true;
  struct stat folder {};
  if (::fstat(target.directory, &folder) != 0) return fail(lastSystemError(), targetPath_);
  // In a sticky directory that anyone may write to (/tmp), another user's
  // file is refused unless that user owns the directory, as a link there is
  // and as Linux's fs.protected_regular refuses to open it: even root, who
  // could replace it, would keep its planter as the owner of what we write.
  if (plantedByAnother(folder, target.status.st_uid)) {
    return fail(SystemError(EACCES), targetPath_);
  }
  // Nor may anyone but root replace another user's file in any other
  // sticky directory that is not theirs either: the rename would fail.
  if (user != 0 && (folder.st_mode & S_ISVTX) != 0 && folder.st_uid != user) {
    return fail(SystemError(EPERM), targetPath_);
  }
  return true;
}

bool AtomicFile::createTemporaryFile() {
  CleanupSignalsBlocked blocked;
  installCleanupHandlers();
  if (const SystemError failure = createUnderFreshName()) {
    return failCreatingTemporaryFile(failure, directoryPartOf(targetPath_.view()));
  }
  armCleanup(platform_.target.directory, platform_.temporaryName);

  const WalkedPath& target = platform_.target;
  if (target.exists) {
    // Created with the owner's bits alone, the file is open to nobody else
    // until it has its owner and group; only then does it get the old
    // file's permissions, narrowed where the owner or group is another: its
    // access control list, or failing that its permission bits. A list that
    // could not be copied leaves it open to its owner alone: the bits of a
    // file with a list give its group the mask, the most any entry of the
    // list grants, and would open it to the whole group.
    const OwnershipKept kept = keepOwnership(fd_, target.status, notes_.ownerNotKept);
    const AclCopy acl = copyAccessAcl(fd_, target.directory, lastNameOf(targetPath_),
                                      directoryPartOf(targetPath_.view()).empty(), kept);
    if (acl.copied) return true;
    notes_.accessListNotKept = acl.failure;
    const bool ownerAlone = static_cast<bool>(acl.failure);
    if (::fchmod(fd_, permissionBitsFor(target.status.st_mode, kept, ownerAlone)) != 0) {
      return fail(lastSystemError(), targetPath_);
    }
  }
  return true;
}

// The key for the names: the 16 random bytes the kernel gives every program
// it starts, so a name costs no system call (readNameKey).
SystemError AtomicFile::randomNameBits(std::uint64_t& bits) {
  static std::uint64_t key[2] = {};
  static std::uint64_t namesMade = 0;
  if (namesMade == 0) readNameKey(key);
  bits = sipHash(key, namesMade++);  // every call in a process gives other bits
  return {};
}

AtomicFile::NameAttempt AtomicFile::createExclusively(const char* name) {
  const WalkedPath& target = platform_.target;
  // Never open to anyone but its owner, even for a moment, while it replaces
  // a file: that file's permissions come once the owner and group are set.
  // A new file is made as any other, under the umask.
  const mode_t createMode = target.exists ? (target.status.st_mode & (S_IRWXU | S_ISVTX)) : 0666;
  fd_ = openAt(target.directory, name, O_WRONLY | O_CREAT | O_EXCL, createMode);
  if (fd_ < 0) return {lastSystemError(), errno == EEXIST};
  std::memcpy(platform_.temporaryName, name, TemporaryNameSize);
  return {};
}

SystemError AtomicFile::noTemporaryFile() { return SystemError(EBADF); }

bool AtomicFile::flushTemporaryFile() const { return ::fsync(fd_) == 0; }

bool AtomicFile::closeTemporaryFile() {
  const int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0;
}

SystemError AtomicFile::putInTargetsPlace() {
  const WalkedPath& target = platform_.target;
  if (::renameat(target.directory, platform_.temporaryName, target.directory,
                 lastNameOf(targetPath_)) != 0) {
    return lastSystemError();
  }
  return {};
}

void AtomicFile::forgetTemporaryFile() {
  disarmCleanup();
  platform_.temporaryName[0] = '\0';
  // A held-back signal that came meanwhile acts now, with the new file in
  // place and no temporary file left.
  letHeldSignalsThrough();
}

// The cleanup signals need not wait for the replacement: one that comes
// before the rename removes the temporary file and leaves the old table;
// one that comes after it, before the cleanup is disarmed, finds no file of
// that name to remove. Blocking them would cost two system calls a run.
void AtomicFile::keepCleanupAway() {}
void AtomicFile::letCleanupBack() {}

SystemError AtomicFile::flushDirectory() {
  WalkedPath& target = platform_.target;
  // A directory we may not read cannot be flushed, and some file systems
  // cannot flush one (EINVAL): there the rename is as durable as the file
  // system makes it.
  if (target.directoryReadable && ::fsync(target.directory) != 0 && errno != EINVAL) {
    return lastSystemError();
  }
  closeQuietly(target.directory);  // written only through the files in it
  target.directory = -1;
  return {};
}

void AtomicFile::discard() {
  char* const temporaryName = platform_.temporaryName;
  WalkedPath& target = platform_.target;
  if (fd_ >= 0 || temporaryName[0] != '\0') {
    {
      CleanupSignalsBlocked blocked;
      closeQuietly(fd_);  // the contents are being thrown away
      fd_ = -1;
      if (temporaryName[0] != '\0') {
        // Best effort: the run is already failing; a leftover temporary file
        // is harmless, since every run picks a name no file has.
        static_cast<void>(::unlinkat(target.directory, temporaryName, 0));
        temporaryName[0] = '\0';
      }
      disarmCleanup();
    }
    letHeldSignalsThrough();
  }
  closeQuietly(target.directory);  // written only through the files in it
  target = WalkedPath{};
  located_ = false;
}

}  // namespace vozavav
