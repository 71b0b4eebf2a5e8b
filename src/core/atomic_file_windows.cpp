// rand_s, the C runtime's reading of the system's random numbers, is declared
// only on request, before the first header. The name is the runtime's.
#define _CRT_RAND_S  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "atomic_file.h"
#include "interrupt_cleanup_windows.h"
#include "system_io_windows.h"

namespace vozavav {
namespace {

// The old table's attributes that the new one takes over.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_SYSTEM;

// The paths a replacement hands to Windows, made as they are needed: 64 KiB
// each, in static storage, used by the one thread that replaces files.
WidePath targetWide;
WidePath temporaryWide;
WidePath asideWide;

// "dir\name", "dir/name" or "C:name" -> the length of the part up to the
// name; "name" -> 0.
std::size_t directoryLengthOf(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/:");
  return separator == std::string_view::npos ? 0 : separator + 1;
}

bool exists(const WidePath& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isError(SystemError error, DWORD code) { return error == SystemError(static_cast<int>(code)); }

// Sets `wide` to `directory` + the temporary `name` with `suffix` (".tmp",
// or ".old" for where ReplaceFileW sets the old table aside) in place of its
// own. False if the path is too long.
bool widenPath(std::string_view directory, std::string_view name, std::string_view suffix,
               WidePath& wide) {
  static FixedText<MaxPathBytes - 1> path;  // as long as a wide path: kept off the stack
  return path.assign({directory, sliceOf(name, 0, name.size() - suffix.size()), suffix}) &&
         wide.assign(path.view());
}

// Puts the closed temporary file (temporaryWide) in the place of the target
// (targetWide). Returns no error, or why it failed with the target as it was
// (or, should even putting it back fail, set aside beside it as .old, at
// asideWide).
SystemError replaceTarget() {
  const WidePath& target = targetWide;
  const WidePath& temporary = temporaryWide;
  const WidePath& aside = asideWide;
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

// Windows follows the path itself, when the file is replaced.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static): POSIX's walks to the target
bool AtomicFile::locateTarget() { return true; }

FileHandle AtomicFile::openTargetForReading() const {
  if (!located_) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  return openForReading(targetPath_.c_str());
}

bool AtomicFile::findReplaceableTarget() {
  if (!targetWide.assign(targetPath_.view())) return fail(PathTooLong, targetPath_);
  const WidePath& target = targetWide;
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
  platform_.directoryLength = directoryLengthOf(targetPath_.view());
  SystemError failure;
  {
    const CleanupKeptAway keptAway;
    failure = createUnderFreshName();
  }
  if (failure) {
    return failCreatingTemporaryFile(failure,
                                     sliceOf(targetPath_.view(), 0, platform_.directoryLength));
  }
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
  const std::string_view directory = sliceOf(targetPath_.view(), 0, platform_.directoryLength);
  // The name with .old is where ReplaceFileW sets the old table aside, so it
  // must be free too.
  if (!widenPath(directory, name, ".old", asideWide)) return {PathTooLong, false};
  if (exists(asideWide)) return {SystemError(ERROR_FILE_EXISTS), true};
  // Made where the console control handler finds it (the caller holds the
  // lock), and cleared again unless the file is ours.
  PendingTemporaryFile& pending = pendingTemporaryFile();
  if (!widenPath(directory, name, ".tmp", pending.path)) return {PathTooLong, false};
  HANDLE file = ::CreateFileW(pending.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const SystemError failure = lastSystemError();
    pending.path.clear();
    return {failure, isError(failure, ERROR_FILE_EXISTS) || isError(failure, ERROR_ALREADY_EXISTS)};
  }
  std::memcpy(platform_.temporaryName, name, TemporaryNameSize);
  fd_ = fromHandle(file);
  pending.file = file;
  return {};
}

SystemError AtomicFile::noTemporaryFile() { return SystemError(ERROR_INVALID_HANDLE); }

bool AtomicFile::flushTemporaryFile() const { return ::FlushFileBuffers(toHandle(fd_)) != 0; }

bool AtomicFile::closeTemporaryFile() {
  HANDLE file = toHandle(fd_);
  fd_ = -1;
  pendingTemporaryFile().file = INVALID_HANDLE_VALUE;
  return ::CloseHandle(file) != 0;
}

SystemError AtomicFile::putInTargetsPlace() {
  // The paths made again: another replacement may have used the buffers.
  const std::string_view directory = sliceOf(targetPath_.view(), 0, platform_.directoryLength);
  const bool named = targetWide.assign(targetPath_.view()) &&
                     widenPath(directory, platform_.temporaryName, ".tmp", temporaryWide) &&
                     widenPath(directory, platform_.temporaryName, ".old", asideWide);
  return named ? replaceTarget() : PathTooLong;
}

void AtomicFile::forgetTemporaryFile() {
  platform_.temporaryName[0] = '\0';
  pendingTemporaryFile().path.clear();
}

// The console control handler runs in a thread of its own: it waits while
// the files change.
void AtomicFile::keepCleanupAway() { lockHandlerOut(); }
void AtomicFile::letCleanupBack() { letHandlerIn(); }

// Windows has no directory to flush: the new name is as durable as
// ReplaceFileW, or MoveFileExW written through, makes it.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static): POSIX's uses the target
SystemError AtomicFile::flushDirectory() { return {}; }

void AtomicFile::discard() {
  located_ = false;
  char* const temporaryName = platform_.temporaryName;
  if (fd_ < 0 && temporaryName[0] == '\0') return;
  const CleanupKeptAway keptAway;
  closeQuietly(fd_);  // the contents are being thrown away
  fd_ = -1;
  PendingTemporaryFile& pending = pendingTemporaryFile();
  pending.file = INVALID_HANDLE_VALUE;
  // Best effort: the run is already failing, and a leftover temporary file
  // is harmless, since every run picks a name no file has.
  const std::string_view directory = sliceOf(targetPath_.view(), 0, platform_.directoryLength);
  if (temporaryName[0] != '\0' && widenPath(directory, temporaryName, ".tmp", temporaryWide)) {
    static_cast<void>(::DeleteFileW(temporaryWide.c_str()));
  }
  temporaryName[0] = '\0';
  pending.path.clear();
}

}  // namespace vozavav
