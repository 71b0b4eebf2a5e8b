// Replacing a file all at once: the new contents go to a temporary file
// beside it, which is flushed to disk and then takes the old one's place, so
// the file always holds either its old contents or the complete new ones.
// Implemented once per platform: atomic_file_posix.cpp, atomic_file_windows.cpp.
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

  // Prepares to replace `path` (UTF-8 on Windows). Creates the temporary
  // file, named vozavav-XXXXXX.tmp with six random characters from
  // [A-Za-z0-9], exclusively in the directory of the file being replaced; a
  // name that is taken moves on to another. Until commit() or discard(), an interrupt removes the
  // temporary file before ending the process. Returns false, with error() saying why and nothing
  // left behind, if the target exists but is not a regular file or not writable (naming the
  // target), or if the temporary file cannot be created (naming the directory).
  //
  // On POSIX a symbolic link is followed to the file it finally names, which is what gets replaced
  // (the link stays); a dangling link has its target created; a link that cannot be read or links
  // that go round in a loop fail, and so, as "permission denied" naming the link, does a link in a
  // sticky directory that anyone may write to, unless it belongs to the effective user or to the
  // directory's owner (as Linux's fs.protected_symlinks has it), whether it
  // names the file or a directory on the way there. Another user's file in
  // a sticky directory that is not the effective user's either fails as
  // "operation not permitted" unless that user is root: the rename would. The
  // temporary file is created never with permission bits wider than the
  // existing file's (0666 less the umask for a new file), then gets the
  // existing file's owner and group as far as the system allows, and its
  // bits less set-user-ID and set-group-ID (a failure names the target).
  // The signals that would end the process (HUP, INT, QUIT, TERM, ALRM,
  // USR1, USR2, VTALRM, PROF, XCPU, IO, PWR) remove the temporary file and
  // then end it by the same signal; a signal the caller ignores stays ignored.
  //
  // On Windows the target must not be read-only, nor held open by another
  // program that does not share both writing and deletion with us; Ctrl-C,
  // Ctrl-Break, closing the console, logging off and shutting down remove
  // the temporary file.
  bool create(const char* path);

  // Writes `size` bytes to the temporary file, flushes it to disk, closes it
  // and puts it in the target's place. On POSIX that is a rename followed by
  // a flush of the directory, so the rename too survives a power cut; a
  // directory that may be written but not read cannot be flushed, and there
  // the rename is as durable as the file system makes it. On
  // Windows ReplaceFileW keeps the old file's attributes and security, and a
  // new file is moved into place with MoveFileExW, written through. Returns
  // false on any failure, with error() naming the target and the reason. A
  // failure before the replacement removes the temporary file and leaves the
  // target exactly as it was; only a failure to flush the directory comes
  // after it, when the target already holds the new contents but a power
  // cut might still undo that. Call at most once, after a successful create().
  bool commit(const void* data, std::size_t size);

  // What the last create() or commit() that returned false failed on.
  const FileError& error() const { return error_; }

  // Removes the temporary file, leaving the target as it was. Does nothing
  // if there is none.
  void discard();

 private:
  // Discards the temporary file, records the failure and returns false.
  bool fail(int code, std::string path, bool creatingTemporaryFile = false);

  FileHandle fd_ = -1;  // the temporary file, while it is being written
  // POSIX: its directory, in which it is created and renamed, and whether
  // that may be read, and so flushed after the rename.
  [[maybe_unused]] FileHandle directoryFd_ = -1;
  [[maybe_unused]] bool directoryReadable_ = false;
  std::string targetPath_;
  std::string temporaryPath_;  // POSIX: its name in directoryFd_
  FileError error_;
};

}  // namespace vozavav
