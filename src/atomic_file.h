// Replacing a file all at once: the new contents go to a temporary file
// beside it, which is flushed to disk and renamed over the old one, so the
// file always holds either its old contents or the complete new ones.
#pragma once

#include <cstddef>
#include <string>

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
  // with the existing file's permission bits, or with 0666 less the umask
  // for a new file. Until commit() or discard(), SIGINT, SIGHUP and SIGTERM
  // remove the temporary file before ending the process. Returns false, with
  // errno set and nothing left behind, if a symbolic link cannot be read or
  // the links go round in a loop, if the target exists but is not a regular
  // file or not writable, or if the directory cannot be opened, the temporary
  // file created or its permission bits set.
  bool create(const char* path);

  // Writes `size` bytes to the temporary file, flushes it to disk, closes it,
  // renames it over the target and flushes the directory, so the rename too
  // survives a power cut. Returns false with errno set on any failure. A
  // failure before the rename removes the temporary file and leaves the
  // target exactly as it was; only a failure to flush the directory comes
  // after it, when the target already holds the new contents but a power
  // cut might still undo that. Call at most once, after a successful create().
  bool commit(const void* data, std::size_t size);

  // Removes the temporary file, leaving the target as it was. Does nothing
  // if there is none.
  void discard();

 private:
  int fd_ = -1;
  int directoryFd_ = -1;
  std::string targetPath_;
  std::string temporaryPath_;
};

}  // namespace vozavav
