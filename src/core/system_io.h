// Everything the programs ask of the operating system besides replacing a
// file (atomic_file.h): opening and reading files, writing the standard
// streams, what a failure means, and the command line. Implemented once per
// platform, in system_io_posix.cpp (Linux with glibc 2.32 or later) and
// system_io_windows.cpp (Windows), the only systems supported; nothing else
// asks which system it runs on.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string_view>

#include "fixed_text.h"

namespace vozavav {

// An open file or standard stream: a descriptor on POSIX; on Windows a
// handle, whose significant low 32 bits an int holds (HandleToLong). A
// negative value is no file at all.
using FileHandle = int;

// Why a call failed, as a value: the code the system numbers it with (errno
// on POSIX, GetLastError() on Windows), or none. Every failure the programs
// keep or report is one of these; true when there is a failure.
class SystemError {
 public:
  constexpr SystemError() = default;
  constexpr explicit SystemError(int code) : code_(code) {}

  constexpr explicit operator bool() const { return code_ != 0; }
  constexpr int code() const { return code_; }

  friend constexpr bool operator==(SystemError a, SystemError b) { return a.code_ == b.code_; }
  friend constexpr bool operator!=(SystemError a, SystemError b) { return a.code_ != b.code_; }

 private:
  int code_ = 0;
};

// The failure of a file that must be a regular file and is not (a FIFO, a
// device, a directory on Windows): the system has no error code of its own
// for that.
constexpr SystemError NotRegularFile{-1};

// The failure of a path longer than MaxPathBytes or a name longer than the
// system takes: "File name too long".
#if defined(_WIN32)
constexpr SystemError PathTooLong{206};  // ERROR_FILENAME_EXCED_RANGE
#else
constexpr SystemError PathTooLong{ENAMETOOLONG};
#endif

// The longest path a program handles, in bytes, with room for its null:
// POSIX's PATH_MAX; on Windows, 32,767 UTF-16 units, as UTF-8.
#if defined(_WIN32)
constexpr std::size_t MaxPathBytes = std::size_t{32767} * 3 + 1;
#else
constexpr std::size_t MaxPathBytes = 4096;
#endif

// A path, held in place.
using PathText = FixedText<MaxPathBytes - 1>;

// A failed file operation, as a value: the system's error code and the path
// it concerns. With `creatingTemporaryFile`, the path is the directory in
// which no temporary file could be created ("." for the current one);
// otherwise it is the file.
struct FileError {
  SystemError systemError;
  PathText path;
  bool creatingTemporaryFile = false;
};

// The reason for the latest failure of a call in this interface; never none
// (which would read as success): a failure the system gave no reason for
// reads as an input/output error.
SystemError lastSystemError();

// What `error` means, in the system's own words (strerror's text on POSIX,
// FormatMessageW on Windows, in English where Windows offers it), without a
// line end or a final period, for a message: "No such file or directory".
// "Not a regular file" for NotRegularFile. The text stays valid until the
// next call.
std::string_view describeSystemError(SystemError error);

// The standard output and error streams as the process was started with
// them; either may be a closed or missing stream, whose writes then fail.
FileHandle standardOutput();
FileHandle standardError();

// Makes a write to a closed pipe, or one past a file size limit, fail with an
// error like any other failed write, instead of ending the process.
void surviveFailedWrites();

// The files openForReading() opens.
enum class ReadableFiles {
  // Any: a pipe, a FIFO (which, with no writer, reads as empty) or a
  // device as well as a file.
  Any,
  // Only a file that holds its bytes: a regular file, or a directory, which
  // opens and then fails to read. Anything else, whose reading could wait
  // for a writer or never end, fails as NotRegularFile.
  Stored,
};

// Opens the file at `path` (UTF-8 on Windows) for reading, if it is of the
// `files` kind. A directory opens, as on POSIX, and then fails to read. The
// open never waits, not even for a FIFO's writer. Never returns a standard
// stream. On POSIX every symbolic link on the way, among the directories as
// at the end, is followed only as a replacement follows it (atomic_file.h):
// one in a sticky directory that anyone may write to must belong to the
// effective user or to the directory's owner ("permission denied"
// otherwise), whatever the kernel's own fs.protected_symlinks says; at most
// 40 are followed; a link of /proc that names an open file (/dev/stdin,
// /dev/fd/63) leads to that file. Returns a negative handle, with
// lastSystemError() set, on failure.
FileHandle openForReading(const char* path, ReadableFiles files = ReadableFiles::Any);

// The standard input as a handle of its own, for reading like a file opened
// by openForReading and closing after. Returns a negative handle, with
// lastSystemError() set, if the process has no standard input.
FileHandle openStandardInput();

// Whether `fd`, an open file, is a regular file, which gives the same bytes
// each time it is opened and read (a pipe, a device or a directory need
// not). False too when the system cannot tell.
bool isRegularFile(FileHandle fd);

// Reads up to `size` bytes, resuming after interrupts. Returns the count read,
// 0 at the end of the file, or -1 with lastSystemError() set.
std::ptrdiff_t readSome(FileHandle fd, void* buffer, std::size_t size);

// Writes all `size` bytes, resuming after interrupts and partial writes.
// Returns false with lastSystemError() set if any write fails.
bool writeAll(FileHandle fd, const void* data, std::size_t size);

// True when `file` is an interactive terminal or console window.
bool isTerminal(FileHandle file);

// Readies the terminal `file` for colour sequences (ECMA-48 SGR), where the
// system needs that. Returns false when it cannot show them: a terminal that
// calls itself dumb, or a console window that does not take them.
bool enableTerminalColour(FileHandle file);

// Closes a file that was only read from, or is being abandoned after a
// failure that is already being reported: nothing is lost if this close
// fails. Does nothing for a negative handle.
void closeQuietly(FileHandle fd);

// True where '\\' separates the names in a path as '/' does, as on Windows;
// false where '/' alone separates them and '\\' is a byte of a name, as on
// POSIX.
bool pathsUseBackslashes();

}  // namespace vozavav
