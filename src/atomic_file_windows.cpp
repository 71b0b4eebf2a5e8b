#include <string>

#include "atomic_file.h"
#include "system_io_windows.h"

namespace vozavav {
namespace {

constexpr int MaxNameAttempts = 100;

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

// Runs in a thread of its own on Ctrl-C, Ctrl-Break, closing the console,
// logging off or shutting down. The lock is never given back: the process
// is ending, and the main thread must not touch the files meanwhile.
BOOL WINAPI removePendingAndEnd(DWORD /*event*/) {
  ::AcquireSRWLockExclusive(&pendingLock);
  // Nothing could be reported: the process is ending either way.
  if (pendingFile != INVALID_HANDLE_VALUE) static_cast<void>(::CloseHandle(pendingFile));
  if (!pendingPath.empty()) static_cast<void>(::DeleteFileW(pendingPath.c_str()));
  return FALSE;  // on to the system's handler, which ends the process
}

void installCleanupHandler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Without the handler an interrupt can leave a temporary file behind,
  // which is untidy but harmless: no failure here is worth stopping for.
  static_cast<void>(::SetConsoleCtrlHandler(removePendingAndEnd, TRUE));
}

// "dir\name", "dir/name" or "C:name" -> the part up to the name; "name" -> "".
std::string directoryPrefix(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/:");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

bool exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Removes `path`, keeping the reason for the failure being reported. Best
// effort: the run is already failing, and a leftover temporary file is
// harmless, since every run picks a name no file has.
void removeQuietly(const std::wstring& path) {
  const DWORD failure = ::GetLastError();
  static_cast<void>(::DeleteFileW(path.c_str()));
  ::SetLastError(failure);
}

}  // namespace

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::create(const char* path) {
  discard();
  targetPath_ = path;
  const std::wstring target = widen(path);
  // Whether the table can be replaced at all: a directory, a read-only file,
  // one we may not write and one another program holds open without sharing
  // writing all fail here, before anything is made. The read-only attribute
  // is looked at first, since an administrator's write access may override it.
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  HANDLE probe = ::CreateFileW(target.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    if (::GetLastError() != ERROR_FILE_NOT_FOUND) return false;
  } else {
    static_cast<void>(::CloseHandle(probe));  // opened only to ask, nothing written
  }

  installCleanupHandler();
  PendingLocked locked;
  // A short name of our own, whatever the target's name: the process id makes
  // it unique among running converters, and a file left by a killed run with
  // the same id only moves us on to the next name. The name with .old is
  // where ReplaceFileW sets the old table aside, so it must be free too.
  const std::string stem =
      directoryPrefix(targetPath_) + "vozavav-" + std::to_string(::GetCurrentProcessId());
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < MaxNameAttempts && file == INVALID_HANDLE_VALUE; ++attempt) {
    const std::string name = stem + (attempt == 0 ? "" : "-" + std::to_string(attempt));
    temporaryPath_ = name + ".tmp";
    if (exists(widen((name + ".old").c_str()))) continue;
    file = ::CreateFileW(widen(temporaryPath_.c_str()).c_str(), GENERIC_WRITE, 0, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD failure = ::GetLastError();
    if (file == INVALID_HANDLE_VALUE && failure != ERROR_FILE_EXISTS &&
        failure != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  if (file == INVALID_HANDLE_VALUE) {
    if (::GetLastError() == ERROR_SUCCESS) ::SetLastError(ERROR_FILE_EXISTS);  // no name free
    temporaryPath_.clear();
    return false;
  }
  fd_ = fromHandle(file);
  pendingFile = file;
  pendingPath = widen(temporaryPath_.c_str());
  return true;
}

bool AtomicFile::commit(const void* data, std::size_t size) {
  if (fd_ < 0) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  PendingLocked locked;
  HANDLE file = toHandle(fd_);
  const bool flushed = writeAll(fd_, data, size) && ::FlushFileBuffers(file) != 0;
  DWORD failure = ::GetLastError();
  fd_ = -1;
  pendingFile = INVALID_HANDLE_VALUE;
  // A failing close may report a lost write, so it counts as a failure.
  const bool closed = ::CloseHandle(file) != 0;
  if (flushed && !closed) failure = ::GetLastError();
  const std::wstring temporary = widen(temporaryPath_.c_str());
  if (!flushed || !closed) {
    ::SetLastError(failure);
    removeQuietly(temporary);
    temporaryPath_.clear();
    pendingPath.clear();
    return false;
  }

  const std::wstring target = widen(targetPath_.c_str());
  // ReplaceFileW carries the old table's attributes over, but not every
  // implementation of it does (Wine's does not): they are set beforehand too.
  // Best effort, as the attributes say nothing about the table's contents.
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    static_cast<void>(::SetFileAttributesW(temporary.c_str(), attributes & KeptAttributes));
  }
  const std::wstring aside = temporary.substr(0, temporary.size() - 4) + L".old";
  bool replaced =
      ::ReplaceFileW(target.c_str(), temporary.c_str(), aside.c_str(), 0, nullptr, nullptr) != 0;
  failure = ::GetLastError();
  if (replaced) {
    // The old table, set aside. Best effort: a leftover .old file is
    // harmless, and the new table is in place.
    static_cast<void>(::DeleteFileW(aside.c_str()));
  } else if (failure == ERROR_FILE_NOT_FOUND && !exists(target)) {
    // No old table: the new one is moved into place.
    replaced = ::MoveFileExW(temporary.c_str(), target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    failure = ::GetLastError();
  } else if (failure == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    // The old table was set aside but the new one could not take its place:
    // it goes back. Should that fail too, the old table is kept as .old.
    static_cast<void>(::MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH));
  }
  if (!replaced) {
    ::SetLastError(failure);
    removeQuietly(temporary);
  }
  temporaryPath_.clear();
  pendingPath.clear();
  return replaced;
}

void AtomicFile::discard() {
  if (fd_ < 0 && temporaryPath_.empty()) return;
  PendingLocked locked;
  closeQuietly(fd_);  // the contents are being thrown away
  fd_ = -1;
  pendingFile = INVALID_HANDLE_VALUE;
  if (!temporaryPath_.empty()) removeQuietly(widen(temporaryPath_.c_str()));
  temporaryPath_.clear();
  pendingPath.clear();
}

}  // namespace vozavav
