// Replacing a file all at once: the new contents go to a temporary file
// beside it, which is flushed to disk and then takes the old one's place, so
// the file always holds either its old contents or the complete new ones.
// What every platform shares is in atomic_file.cpp; the rest is implemented
// once per platform, in atomic_file_posix.cpp and atomic_file_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "system_io.h"
#if !defined(_WIN32)
#include "path_walk_posix.h"
#endif

namespace vozavav {

// What replacing a file could not keep of it, each with the system's reason,
// or none. On POSIX only: on Windows, ReplaceFileW keeps the old file's
// access control list or fails.
struct ReplacementNotes {
  // The new file belongs to whoever replaced it, not to the old one's owner.
  SystemError ownerNotKept;
  // The old file has, or may have, an access control list that could not
  // be read or given to the new file, which is then open to its owner alone.
  SystemError accessListNotKept;

  bool any() const { return ownerNotKept || accessListNotKept; }
};

class AtomicFile {
 public:
  // The size of a temporary file's name, "vozavav-XXXXXX.tmp", with the null
  // that ends it.
  static constexpr std::size_t TemporaryNameSize = 8 + 6 + 4 + 1;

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
  // names the file or a directory on the way there. In such a directory, a
  // file that belongs neither to the effective user nor to the directory's
  // owner fails as "permission denied" too, as Linux's fs.protected_regular
  // refuses to open it: even root would write into a file that another user
  // planted and keeps. Another user's file in any other sticky directory
  // that is not the effective user's either fails as
  // "operation not permitted" unless that user is root: the rename would. The
  // temporary file is created never with permission bits wider than the
  // existing file's (0666 less the umask for a new file), then gets the
  // existing file's owner and group as far as the system allows, and its
  // bits less set-user-ID and set-group-ID (a failure names the target).
  // Where the owner or group is not kept, everyone else gets no more than
  // the old group, and the old owner, had (narrowedPermissions() in
  // access_acl_posix.h); so does the target's access control list, which it
  // gets instead of the bits. One it cannot get, that the target has or may
  // have, leaves it open to its owner alone. An owner or a list not kept
  // does not fail create(): notes() tells of it once the target is replaced.
  // The signals that would end the process (HUP, INT, QUIT, TERM, ALRM,
  // USR1, USR2, VTALRM, PROF, XCPU, IO, PWR) remove the temporary file and
  // then end it by the same signal; a signal the caller ignores stays ignored.
  //
  // On Windows the target must not be read-only, nor held open by another
  // program that does not share both writing and deletion with us; Ctrl-C,
  // Ctrl-Break, closing the console, logging off and shutting down remove
  // the temporary file.
  bool create(const char* path);

  // create()'s first step alone: finds the file to replace at `path`
  // (UTF-8 on Windows) and makes nothing, so that it can be read first
  // (openTargetForReading()) and then replaced (create()). On POSIX that is
  // the walk to it, under create()'s rule for links, whose directory stays
  // open until the replacement is over or discarded. Returns false, with
  // error() saying why as create() would, if it cannot be found.
  bool locate(const char* path);

  // The file that locate() found, opened for reading as openForReading()
  // opens any file: on POSIX by its last name in the directory the walk
  // reached, never through a link, so that the file read is the one that
  // create() and commit() replace. Returns a negative handle, with
  // lastSystemError() set, if it cannot be opened (or there is none).
  FileHandle openTargetForReading() const;

  // create() of the file that the last locate() found, which is walked no
  // further. Call once after a successful locate(): otherwise it fails.
  bool create();

  // Writes `pieces`, one after another, to the temporary file, flushes it to
  // disk, closes it and puts it in the target's place. On POSIX that is a rename followed by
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
  bool commit(std::initializer_list<std::string_view> pieces);

  // What the last create() or commit() that returned false failed on.
  const FileError& error() const { return error_; }

  // What the replacement could not keep of the target, once commit() has
  // put the new file in its place (also when only the flush of the
  // directory after that failed); no notes before then, or if it did not.
  ReplacementNotes notes() const { return replaced_ ? notes_ : ReplacementNotes{}; }

  // The file being replaced: after create(), the one a link finally names.
  std::string_view path() const { return targetPath_.view(); }

  // Removes the temporary file, leaving the target as it was. Does nothing
  // if there is none.
  void discard();

 private:
  // What the platform keeps of the temporary file and the directory it is
  // in.
#if defined(_WIN32)
  struct Platform {
    // The target's directory, where the temporary file is created: the
    // first bytes of the target's path.
    std::size_t directoryLength = 0;
    // The temporary file's name there; empty while there is none.
    char temporaryName[TemporaryNameSize] = {};
  };
#else
  struct Platform {
    WalkedPath target;
    // The temporary file's name in target.directory; empty while there is none.
    char temporaryName[TemporaryNameSize] = {};
  };
#endif

  // What creating the temporary file under one name came to: no error if it
  // was created, otherwise the error, and whether that means another file
  // already has the name.
  struct NameAttempt {
    SystemError error;
    bool nameTaken = false;
  };

  // The steps of create(), each returning false through fail(). Where the
  // target is: on POSIX the file a symbolic link finally names ...
  bool locateTarget();
  // ... whether it may be replaced ...
  bool findReplaceableTarget();
  // Creates the temporary file beside the target and readies its removal on
  // an interrupt.
  bool createTemporaryFile();

  // Creates the temporary file under a name no file has yet, trying up to a
  // fixed number of random names while each is taken. Returns no error once
  // it is created, else why the last attempt failed. Shared by the
  // platforms (atomic_file.cpp).
  SystemError createUnderFreshName();
  // The platform's part of that: 64 bits nobody can foresee for the next
  // name, or why there are none ...
  static SystemError randomNameBits(std::uint64_t& bits);
  // ... and creating the temporary file exclusively under `name`, beside
  // the target, as the one to write and remove.
  NameAttempt createExclusively(const char* name);

  // Writes `pieces` to the temporary file. Returns false, with the system's
  // error set, if a write fails. Shared by the platforms (atomic_file.cpp).
  bool writePieces(std::initializer_list<std::string_view> pieces) const;

  // Writes `pieces` to the temporary file, flushes it to disk, closes it
  // and puts it in the target's place, by the platform's steps below, with
  // the cleanup on an interrupt kept away. Returns no error, or the first
  // failure. Shared by the platforms (atomic_file.cpp).
  SystemError writeAndPutInPlace(std::initializer_list<std::string_view> pieces);

  // commit()'s own steps, which atomic_file.cpp takes in order, each the
  // platform's. The failure of a commit() without a temporary file.
  static SystemError noTemporaryFile();
  // Flushes the written temporary file to disk. False, with the system's
  // error set, if that fails.
  bool flushTemporaryFile() const;
  // Closes it, leaving fd_ negative either way. False as above.
  bool closeTemporaryFile();
  // Puts the closed temporary file in the target's place. Returns no error,
  // or why not, with the target as it was.
  SystemError putInTargetsPlace();
  // Once it is there: nothing is left for discard() or an interrupt to
  // remove.
  void forgetTemporaryFile();
  // Makes the new name durable, the target already holding the new
  // contents. Returns no error, or why not.
  SystemError flushDirectory();
  // Where the cleanup on an interrupt runs beside the program (Windows'
  // console handler, on a thread of its own), it waits from
  // keepCleanupAway() until letCleanupBack(), for as long as a
  // CleanupKeptAway lives. A signal handler, which interrupts the program
  // itself, needs no such wait: there both do nothing.
  static void keepCleanupAway();
  static void letCleanupBack();
  class CleanupKeptAway {
   public:
    CleanupKeptAway() { keepCleanupAway(); }
    ~CleanupKeptAway() { letCleanupBack(); }
    CleanupKeptAway(const CleanupKeptAway&) = delete;
    CleanupKeptAway& operator=(const CleanupKeptAway&) = delete;
  };

  // Discards the temporary file, records the failure `error` (a failure,
  // never none) about `path` and returns false.
  bool fail(SystemError error, std::string_view path);
  // The same for the temporary file that could not be created in
  // `directory`, the target's ("" for the current directory).
  bool failCreatingTemporaryFile(SystemError error, std::string_view directory);

  FileHandle fd_ = -1;    // the temporary file, while it is being written
  bool located_ = false;  // locate() succeeded, and create() has not yet used it
  Platform platform_;
  PathText targetPath_;
  FileError error_;
  ReplacementNotes notes_;  // what the temporary file did not get of the target
  bool replaced_ = false;   // the temporary file has taken the target's place
};

}  // namespace vozavav
