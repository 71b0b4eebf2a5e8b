// The few plain system calls the converter makes on descriptors, with their
// retries in one place.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace vozavav {

// A failed file operation, as a value: the system's error code (an errno
// value, or NotRegularFile) and the path it concerns. With
// `creatingTemporaryFile`, the path is the directory in which no temporary
// file could be created ("." for the current one); otherwise it is the file.
struct FileError {
  int code = 0;
  std::string path;
  bool creatingTemporaryFile = false;
};

// The code of a file that must be a regular file and is not (a FIFO, a
// device): the system has no error code of its own for that.
constexpr int NotRegularFile = -1;

// The system's text for an error code, as strerror gives it ("No such file
// or directory"), or "Not a regular file" for NotRegularFile.
std::string systemErrorText(int code);

// Like open(2) with O_CLOEXEC, but never returns descriptor 0, 1 or 2: when a
// caller started us with a standard stream closed, the file is moved above
// them, so that console output can never land in one of our files. Returns
// -1 with errno set on failure; a file created with O_CREAT | O_EXCL that
// cannot be moved (no descriptor left above 2) is removed again.
int openFile(const char* path, int flags, mode_t mode = 0);

// Writes all `size` bytes, resuming after interrupts and partial writes.
// Returns false with errno set if any write fails.
bool writeAll(int fd, const void* data, std::size_t size);

// Reads up to `size` bytes, resuming after interrupts. Returns the count read,
// 0 at the end of the file, or -1 with errno set.
ssize_t readSome(int fd, void* buffer, std::size_t size);

// Closes a descriptor that was only read from, or is being abandoned after a
// failure that is already being reported: nothing is lost if this close fails.
void closeQuietly(int fd);

}  // namespace vozavav
