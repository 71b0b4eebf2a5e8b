// Replacing a file all at once: the new contents go to a temporary file
// beside it, which is flushed to disk and renamed over the old one, so the
// file always holds either its old contents or the complete new ones.
#pragma once

#include <cstddef>
#include <string>

#include "system_io.h"

namespace vozavav {

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Discards the temporary file if commit() has not replaced the target.
  ~AtomicFile();

  // Prepares to replace `path`. A symbolic link is followed to the file it
  // finally names, which is what gets replaced (the link stays); a dangling
  // link has its target created. Creates the temporary file, named
  // vozavav-<process id>[-<n>].tmp, exclusively in that file's directory,
  // never with permission bits wider than the existing file's (0666 less the
  // umask for a new file), and then gives it exactly the existing file's
  // bits. Until commit() or discard(), the signals that would end the process
  // (HUP, INT, QUIT, TERM, ALRM, USR1, USR2, VTALRM, PROF, XCPU, IO, PWR)
  // remove the temporary file and then end it by the same signal; a signal
  // the caller ignores stays ignored. Returns false, with error() saying why
  // and nothing left behind, if a symbolic link cannot be read or the links
  // go round in a loop, if the target exists but is not a regular file or
  // not writable (naming the target), or if the directory cannot be opened
  // or the temporary file created in it (naming the directory), or its
  // permission bits set (naming the target).
  bool create(const char* path);

  // Writes `size` bytes to the temporary file, flushes it to disk, closes it,
  // renames it over the target and flushes the directory, so the rename too
  // survives a power cut. Returns false on any failure, with error() naming
  // the target and the reason. A failure before the rename removes the
  // temporary file and leaves the target exactly as it was; only a failure
  // to flush the directory comes after it, when the target already holds the
  // new contents but a power cut might still undo that. Call at most once,
  // after a successful create().
  bool commit(const void* data, std::size_t size);

  // What the last create() or commit() that returned false failed on.
  const FileError& error() const { return error_; }

  // Removes the temporary file, leaving the target as it was. Does nothing
  // if there is none.
  void discard();

 private:
  // Discards the temporary file, records the failure and returns false.
  bool fail(int code, std::string path, bool creatingTemporaryFile = false);

  int fd_ = -1;
  int directoryFd_ = -1;
  std::string targetPath_;
  std::string temporaryPath_;
  FileError error_;
};

}  // namespace vozavav
