// Following a path to the file it finally names, one name at a time, each
// looked up in a directory already open, so that every symbolic link on the
// way is examined before it is followed and nothing that happens to the path
// meanwhile changes where the walk ends. Used to find the file a replacement
// writes, and to open files for reading.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string_view>

#include "system_io.h"

namespace vozavav {

// The effective user, as the kernel recorded it when the program started.
uid_t effectiveUser();

// Whether a file or link that `owner` owns in the directory `folder` may
// have been planted there by another user: the directory is sticky and
// anyone may write to it (/tmp), and `owner` is neither the effective user
// nor the directory's owner. Linux's fs.protected_symlinks refuses to
// follow such a link, and fs.protected_regular to open such a file,
// whatever those settings say on this machine.
bool plantedByAnother(const struct stat& folder, uid_t owner);

// Where a path finally leads: the directory that holds its last name, open
// to create, rename and flush files in, and the file there, if there is one.
struct WalkedPath {
  int directory = -1;
  bool directoryReadable = false;  // and so may be flushed
  bool exists = false;
  struct stat status {};  // if it exists; a symbolic link only if atOpenFileLink
  // The walk stopped at a link of /proc that names an open file, not a path
  // (/proc/self/fd/0, which /dev/stdin leads to): only the kernel can follow
  // it. Never in a directory that anyone may write to.
  bool atOpenFileLink = false;
};

// What a walk is for: replacing the file, or reading it, which may go on
// through a link to an open file.
enum class WalkPurpose { Replacing, Reading };

// The last name in `path`, null-terminated: "dir/name" -> "name"; "dir/" ->
// "." (the directory itself).
const char* lastNameOf(const PathText& path);

// "dir/name" -> "dir/", "name" -> "".
std::string_view directoryPartOf(std::string_view path);

// Walks `path` once, name by name, following the symbolic links on it,
// among its directories and at its end alike, to the file they finally
// name, and sets `path` to that file's path (a link at the end has its
// target take its place: "dir/" + "../other/file") and `walked` to where it
// is: the directory that holds lastNameOf(path), open for the caller to act
// on that name in (the caller closes it). A symbolic link is followed only where
// Linux's fs.protected_symlinks would follow it, whatever that setting says
// here: one in a sticky directory that anyone may write to (/tmp) must
// belong to the effective user or to the directory's owner. At most 40 links
// are followed, as the kernel allows.
//
// Returns false with `failure` saying why: a link among the directories that
// may not be followed (EACCES, naming the link); a directory that cannot be
// opened, or a link among the directories that cannot be read or is one too
// many (naming the directory part of `path` as the walk left it, "" for the
// current directory, as creatingTemporaryFile); the last name's failures
// (a link that may not be followed, cannot be read or is one too many, a
// path too long for MaxPathBytes) naming the path.
// `walked.directory` is closed then.
bool walkPath(PathText& path, WalkedPath& walked, FileError& failure,
              WalkPurpose purpose = WalkPurpose::Replacing);

}  // namespace vozavav
