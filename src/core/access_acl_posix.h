// Copying a file's access control list to the file that replaces it, from
// the extended attribute in which Linux keeps it.
#pragma once

namespace vozavav {

// Gives `fd` the access control list of the file `name` in the open
// `directory`, if it has one and the file system takes it, with the file's
// own group left with no permission unless `groupKept`. Returns whether it
// did: the list then also set the permission bits. Its buffers are in a
// module of their own, apart from the few bytes every run touches.
bool copyAccessAcl(int fd, int directory, const char* name, bool groupKept);

}  // namespace vozavav
