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

}  // namespace vozavav
