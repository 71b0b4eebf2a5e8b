// Copying a file's access control list to the file that replaces it, from
// the extended attribute in which Linux keeps it, and the permissions a
// replacement gives when it cannot keep the old file's owner or group.
#pragma once

#include "system_io.h"

namespace vozavav {

// Which of the old file's owner and group the file that replaces it has.
struct OwnershipKept {
  bool owner = true;
  bool group = true;
};

// Permissions as three bits (read, write, search) for each class of user:
// the file's owner, its group and everyone else.
struct ClassPermissions {
  unsigned owner = 0;
  unsigned group = 0;
  unsigned other = 0;
};

// The permissions a replacement gives in place of the old file's `old`,
// when it keeps only what `kept` says of its owner and group. A group that
// is not kept gets none. Everyone else gets no more than the old group had
// when the group is not kept, nor than the old owner had when the owner is
// not: those are the users who now count as everyone else, and none of
// them gains access the old permissions refused.
ClassPermissions narrowedPermissions(ClassPermissions old, OwnershipKept kept);

// What copying the access control list came to: copied (the list then set
// the permission bits too), a failure (the old file has, or may have, a
// list that could not be copied), or neither (the old file has none).
struct AclCopy {
  bool copied = false;
  SystemError failure;
};

// Gives `fd` the access control list of the file `name` in the open
// `directory` (the current directory when `inCurrentDirectory`), if it has
// one, narrowed by narrowedPermissions() to what `kept` allows: its
// entries for the file's owner, own group and everyone else, the group's
// under its mask. The list is read with getxattrat where the kernel has it;
// where a sandbox refuses that (ENOSYS, EPERM), and to confirm its answer
// that there is none, which a sandbox could give too, it is read with
// lgetxattr: by the name in the current directory, elsewhere through
// /proc/self/fd. A list that either call finds is copied; where
// getxattrat says there is none, lgetxattr failing in turn is no failure.
// Its buffers are in a module of their own, apart from the few bytes every
// run touches.
AclCopy copyAccessAcl(int fd, int directory, const char* name, bool inCurrentDirectory,
                      OwnershipKept kept);

}  // namespace vozavav
