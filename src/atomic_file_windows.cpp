// rand_s, the C runtime's reading of the system's random numbers, is declared
// only on request, before the first header. The name is the runtime's.
#define _CRT_RAND_S  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

#include "atomic_file_windows.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "atomic_file.h"
#include "system_io_windows.h"

namespace vozavav {
namespace {

constexpr int MaxNameAttempts = 100;
constexpr int RandomNameLength = 6;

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

// RandomNameLength characters from [A-Za-z0-9], from the system's random
// numbers, so that nobody can tell the next name beforehand. Returns false
// if the system gives none.
bool randomNamePart(std::string& part) {
  static constexpr char Characters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  part.clear();
  for (int i = 0; i < RandomNameLength; ++i) {
    unsigned int value = 0;
    if (rand_s(&value) != 0) return false;
    // Some characters are likelier than others by one part in 70 million.
    part += Characters[value % (sizeof Characters - 1)];
  }
  return true;
}

bool exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Puts the closed temporary file in the target's place. Returns
// ERROR_SUCCESS, or why it failed with the target as it was (or, should even
// putting it back fail, set aside beside it as .old).
DWORD replaceTarget(const std::string& targetPath, const std::string& temporaryPath) {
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
  const std::wstring aside = temporary.substr(0, temporary.size() - 4) + L".old";
  if (::ReplaceFileW(target.c_str(), temporary.c_str(), aside.c_str(), 0, nullptr, nullptr) != 0) {
    // Best effort: a leftover .old file is harmless, and the new table is in place.
    static_cast<void>(::DeleteFileW(aside.c_str()));
    return ERROR_SUCCESS;
  }
  const DWORD failure = ::GetLastError();
  if (failure == ERROR_FILE_NOT_FOUND && !exists(target)) {
    // No old table: the new one is moved into place.
    if (::MoveFileExW(temporary.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
      return ERROR_SUCCESS;
    }
    return ::GetLastError();
  }
  if (failure == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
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

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::fail(int code, std::string path, bool creatingTemporaryFile) {
  discard();
  error_.systemError = SystemError(code != 0 ? code : static_cast<int>(ERROR_GEN_FAILURE));
  error_.path = std::move(path);
  error_.creatingTemporaryFile = creatingTemporaryFile;
  return false;
}

bool AtomicFile::create(const char* path) {
  discard();
  targetPath_ = path;
  const std::wstring target = widen(path);
  // Whether the table can be replaced at all: a directory, a read-only file,
  // one we may not write or delete, and one another program holds open
  // without sharing both writing and deletion (which ReplaceFileW needs, as
  // it deletes the old table) all fail here, before anything is made. The
  // attributes are looked at first, since an administrator's write access
  // may override the read-only one.
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return fail(NotRegularFile.code(), targetPath_);
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return fail(ERROR_ACCESS_DENIED, targetPath_);
  }
  HANDLE probe = ::CreateFileW(target.c_str(), GENERIC_WRITE | DELETE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    static_cast<void>(::CloseHandle(probe));  // opened only to ask, nothing written
  } else if (const DWORD error = ::GetLastError();
             error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
    return fail(static_cast<int>(error), targetPath_);
  }  // else there is no table yet, or no directory, which the next step reports

  installCleanupHandler();
  const std::string directory = directoryPrefix(targetPath_);
  DWORD failure = ERROR_FILE_EXISTS;  // if no name is free
  {
    PendingLocked locked;
    // A short name of our own, whatever the target's name, with a random
    // part, so that nobody can take it first to stop the run: a name taken
    // all the same, by another run or by a file a killed run left, only
    // moves us on to another. The name with .old is where ReplaceFileW sets
    // the old table aside, so it must be free too.
    std::string random;
    for (int attempt = 0; attempt < MaxNameAttempts; ++attempt) {
      if (!randomNamePart(random)) {
        failure = ERROR_GEN_FAILURE;
        break;
      }
      std::string name = directory;
      name += "vozavav-";
      name += random;
      if (exists(widen((name + ".old").c_str()))) continue;
      const std::wstring temporary = widen((name + ".tmp").c_str());
      HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        temporaryPath_ = name + ".tmp";
        fd_ = fromHandle(file);
        pendingFile = file;
        pendingPath = temporary;
        return true;
      }
      failure = ::GetLastError();
      if (failure != ERROR_FILE_EXISTS && failure != ERROR_ALREADY_EXISTS) break;
    }
  }
  return fail(static_cast<int>(failure), directory.empty() ? "." : directory, true);
}

bool AtomicFile::commit(const void* data, std::size_t size) {
  if (fd_ < 0) return fail(ERROR_INVALID_HANDLE, targetPath_);
  DWORD failure = ERROR_SUCCESS;
  {
    PendingLocked locked;
    HANDLE file = toHandle(fd_);
    const bool flushed = writeAll(fd_, data, size) && ::FlushFileBuffers(file) != 0;
    if (!flushed) failure = static_cast<DWORD>(lastSystemError().code());
    fd_ = -1;
    pendingFile = INVALID_HANDLE_VALUE;
    // A failing close may report a lost write, so it counts as a failure.
    if (::CloseHandle(file) == 0 && flushed) failure = static_cast<DWORD>(lastSystemError().code());
    if (failure == ERROR_SUCCESS) failure = replaceTarget(targetPath_, temporaryPath_);
    if (failure == ERROR_SUCCESS) {
      temporaryPath_.clear();
      pendingPath.clear();
      return true;
    }
  }
  return fail(static_cast<int>(failure), targetPath_);
}

void AtomicFile::discard() {
  if (fd_ < 0 && temporaryPath_.empty()) return;
  PendingLocked locked;
  closeQuietly(fd_);  // the contents are being thrown away
  fd_ = -1;
  pendingFile = INVALID_HANDLE_VALUE;
  if (!temporaryPath_.empty()) {
    // Best effort: the run is already failing, and a leftover temporary file
    // is harmless, since every run picks a name no file has.
    static_cast<void>(::DeleteFileW(widen(temporaryPath_.c_str()).c_str()));
  }
  temporaryPath_.clear();
  pendingPath.clear();
}

}  // namespace vozavav
