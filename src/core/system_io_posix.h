// POSIX calls shared by system_io_posix.cpp and atomic_file_posix.cpp, beyond
// what system_io.h offers every platform.
#pragma once

#include <sys/types.h>

#include "system_io.h"

namespace vozavav {

// Like openat(2) with O_CLOEXEC, but never returns descriptor 0, 1 or 2: when
// a caller started us with a standard stream closed, the file is moved above
// them, so that console output can never land in one of our files. Returns
// -1 with errno set on failure; a file created with O_CREAT | O_EXCL that
// cannot be moved (no descriptor left above 2) is removed again.
int openAt(int directory, const char* name, int flags, mode_t mode = 0);

// Opens `name` in `directory` for reading, as openAt() does with `flags`
// (O_NOFOLLOW, or 0 to let the kernel follow a link of /proc that names an
// open file), without waiting, not even for a FIFO's writer; reading it
// waits for data as usual, and a FIFO with no writer reads as empty.
// Returns -1 with errno set on failure.
int openReadableAt(int directory, const char* name, int flags);

}  // namespace vozavav
