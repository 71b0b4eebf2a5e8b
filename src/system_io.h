// The few plain system calls the converter makes on descriptors, with their
// retries in one place.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace vozavav {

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
