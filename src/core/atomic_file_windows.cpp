// rand_s, the C runtime's reading of the system's random numbers, is declared
// only on request, before the first header. The name is the runtime's.
#define _CRT_RAND_S  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

#include "atomic_file_windows.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "atomic_file.h"
#include "system_io_windows.h"

namespace vozavav {
namespace {

// The old table's attributes that the new one takes over.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_SYSTEM;

// The temporary file a console control handler must remove, and its handle
// if it is still open. Guarded by pendingLock, which create(), commit() and
// discard() hold while they change files, so that an interrupt never comes
// in the middle of a change: it waits for the change to be done.
SRWLOCK pendingLock = SRWLOCK_INIT;
HANDLE pendingFile = INVALID_HANDLE_VALUE;
std::wstring pendingPath;

class PendingLocked {
 public:
  PendingLocked() { ::AcquireSRWLockExclusive(&pendingLock); }
  ~PendingLocked() { ::ReleaseSRWLockExclusive(&pendingLock); }
  PendingLocked(const PendingLocked&) = delete;
  PendingLocked& operator=(const PendingLocked&) = delete;
};

void installCleanupHandler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Without the handler an interrupt can leave a temporary file behind,
  // which is untidy but harmless: no failure here is worth stopping for.
  static_cast<void>(::SetConsoleCtrlHandler(endReplacementOnConsoleEvent, TRUE));
}

// "dir\name", "dir/name" or "C:name" -> the part up to the name; "name" -> "".
std::string directoryPrefix(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/:");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

bool exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isError(SystemError error, DWORD code) { return error == SystemError(static_cast<int>(code)); }

// Where ReplaceFileW sets the old table aside: the temporary file's path with
// .old for .tmp.
std::string asidePath(const std::string& temporaryPath) {
  return temporaryPath.substr(0, temporaryPath.size() - 4) + ".old";
}

// Puts the closed temporary file in the target's place. Returns no error, or
// why it failed with the target as it was (or, should even putting it back
// fail, set aside beside it as .old).
SystemError replaceTarget(const std::string& targetPath, const std::string& temporaryPath) {
  const std::wstring target = widen(targetPath.c_str());
  const std::wstring temporary = widen(temporaryPath.c_str());
  // ReplaceFileW carries the old table's attributes over, but not every
  // implementation of it does (Wine's does not): they are set beforehand too.
  // Best effort, as the attributes say nothing about the table's contents.
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    static_cast<void>(::SetFileAttributesW(temporary.c_str(), attributes & KeptAttributes));
  }
  // With a name to set the old table aside under, a failure leaves each file
  // under its own name, or the old one aside (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
  // without one, it might leave no table at all.
  const std::wstring aside = widen(asidePath(temporaryPath).c_str());
  if (::ReplaceFileW(target.c_str(), temporary.c_str(), aside.c_str(), 0, nullptr, nullptr) != 0) {
    // Best effort: a leftover .old file is harmless, and the new table is in place.
    static_cast<void>(::DeleteFileW(aside.c_str()));
    return {};
  }
  const SystemError failure = lastSystemError();
  if (isError(failure, ERROR_FILE_NOT_FOUND) && !exists(target)) {
    // No old table: the new one is moved into place.
    if (::MoveFileExW(temporary.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
      return {};
    }
    return lastSystemError();
  }
  if (isError(failure, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)) {
    // The old table went aside but the new one could not take its place:
    // it comes back. Should that fail too, the old table stays as .old.
    static_cast<void>(::MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH));
  }
  return failure;
}

}  // namespace

// The lock is never given back: the process is ending, and the main thread
// must not touch the files meanwhile.
BOOL WINAPI endReplacementOnConsoleEvent(DWORD /*event*/) {
  ::AcquireSRWLockExclusive(&pendingLock);
  // Nothing could be reported: the process is ending either way.
  if (pendingFile != INVALID_HANDLE_VALUE) static_cast<void>(::CloseHandle(pendingFile));
  if (!pendingPath.empty()) static_cast<void>(::DeleteFileW(pendingPath.c_str()));
  return FALSE;  // on to the system's handler, which ends the process
}

bool AtomicFile::findReplaceableTarget() {
  const std::wstring target = widen(targetPath_.c_str());
  // Whether the table can be replaced at all: a directory, a read-only file,
  // one we may not write or delete, and one another program holds open
  // without sharing both writing and deletion (which ReplaceFileW needs, as
  // it deletes the old table) all fail here, before anything is made. The
  // attributes are looked at first, since an administrator's write access
  // may override the read-only one.
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return fail(NotRegularFile, targetPath_);
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return fail(SystemError(ERROR_ACCESS_DENIED), targetPath_);
    }
  }
  HANDLE probe = ::CreateFileW(target.c_str(), GENERIC_WRITE | DELETE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    static_cast<void>(::CloseHandle(probe));  // opened only to ask, nothing written
  } else if (const SystemError error = lastSystemError();
             !isError(error, ERROR_FILE_NOT_FOUND) && !isError(error, ERROR_PATH_NOT_FOUND)) {
    return fail(error, targetPath_);
  }  // else there is no table yet, or no directory, which the next step reports
  return true;
}

bool AtomicFile::createTemporaryFile() {
  installCleanupHandler();
  platform_.directory = directoryPrefix(std::string(targetPath_.view()));
  SystemError failure;
  {
    PendingLocked locked;
    failure = createUnderFreshName();
  }
  if (failure) return failCreatingTemporaryFile(failure, platform_.directory);
  return true;
}

SystemError AtomicFile::randomNameBits(std::uint64_t& bits) {
  // The system's random numbers, so that nobody can tell the next name
  // beforehand.
  unsigned int high = 0;
  unsigned int low = 0;
  if (rand_s(&high) != 0 || rand_s(&low) != 0) return SystemError(ERROR_GEN_FAILURE);
  bits = (std::uint64_t{high} << 32) | low;
  return {};
}

AtomicFile::NameAttempt AtomicFile::createExclusively(const char* name) {
  std::string path = platform_.directory + name;
  // The name with .old is where ReplaceFileW sets the old table aside, so it
  // must be free too.
  if (exists(widen(asidePath(path).c_str()))) return {SystemError(ERROR_FILE_EXISTS), true};
  const std::wstring temporary = widen(path.c_str());
  HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const SystemError failure = lastSystemError();
    return {failure, isError(failure, ERROR_FILE_EXISTS) || isError(failure, ERROR_ALREADY_EXISTS)};
  }
  platform_.temporaryPath = std::move(path);
  fd_ = fromHandle(file);
  pendingFile = file;
  pendingPath = temporary;
  return {};
}

bool AtomicFile::commit(std::initializer_list<std::string_view> pieces) {
  if (fd_ < 0) return fail(SystemError(ERROR_INVALID_HANDLE), targetPath_);
  SystemError failure;
  {
    PendingLocked locked;
    HANDLE file = toHandle(fd_);
    const bool flushed = writePieces(pieces) && ::FlushFileBuffers(file) != 0;
    if (!flushed) failure = lastSystemError();
    fd_ = -1;
    pendingFile = INVALID_HANDLE_VALUE;
    // A failing close may report a lost write, so it counts as a failure.
    if (::CloseHandle(file) == 0 && flushed) failure = lastSystemError();
    if (!failure) failure = replaceTarget(std::string(targetPath_.view()), platform_.temporaryPath);
    if (!failure) {
      platform_.temporaryPath.clear();
      pendingPath.clear();
      return true;
    }
  }
  return fail(failure, targetPath_);
}

void AtomicFile::discard() {
  std::string& temporaryPath = platform_.temporaryPath;
  if (fd_ < 0 && temporaryPath.empty()) return;
  PendingLocked locked;
  closeQuietly(fd_);  // the contents are being thrown away
  fd_ = -1;
  pendingFile = INVALID_HANDLE_VALUE;
  if (!temporaryPath.empty()) {
    // Best effort: the run is already failing, and a leftover temporary file
    // is harmless, since every run picks a name no file has.
    static_cast<void>(::DeleteFileW(widen(temporaryPath.c_str()).c_str()));
  }
  temporaryPath.clear();
  pendingPath.clear();
}

}  // namespace vozavav
