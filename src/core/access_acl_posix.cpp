#include "access_acl_posix.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fixed_text.h"

namespace vozavav {
namespace {

// An access control list, as the extended attribute that holds it: a
// version word, then entries of a tag, permission bits and an id, each
// little-endian. The entry of the file's own group is the one with tag 4.
constexpr char AccessAclName[] = "system.posix_acl_access";
constexpr std::size_t AclHeaderSize = 4;
constexpr std::size_t AclEntrySize = 8;
constexpr unsigned AclGroupObject = 4;

// getxattrat (Linux 6.13) reads an attribute of a file named relative to an
// open directory, as the *at calls do. Its number is the same on every
// architecture that numbers new calls alike; elsewhere it is not tried.
#if defined(SYS_getxattrat)
constexpr long GetXattrAt = SYS_getxattrat;
#elif defined(__x86_64__) || defined(__aarch64__) || defined(__i386__) || defined(__arm__) || \
    defined(__riscv) || defined(__powerpc__) || defined(__s390__) || defined(__loongarch__)
constexpr long GetXattrAt = 464;
#else
constexpr long GetXattrAt = -1;
#endif

struct XattrArguments {
  std::uint64_t value;
  std::uint32_t size;
  std::uint32_t flags;
};

// Whether the kernel has getxattrat; cleared by the first call that finds
// it missing (an older kernel, or a sandbox that refuses calls it does not
// know).
bool haveGetXattrAt = GetXattrAt >= 0;

// The old file's access control list through /proc/self/fd, which names the
// directory wherever it has moved: a path lookup more, through a file system
// made up for each process. Returns its size, or 0 if there is none.
ssize_t readAccessAclThroughProc(int directory, const char* name, char* bytes,
                                 std::size_t capacity) {
  // Built by hand: formatted printing would bring in more of the C
  // library than the rest of the run uses.
  FixedText<64 + 256> path;  // on the stack: a static would be a page of its own
  char number[16];
  const std::to_chars_result digits = std::to_chars(number, number + sizeof number, directory);
  const std::string_view directoryNumber(number, static_cast<std::size_t>(digits.ptr - number));
  if (!path.assign({"/proc/self/fd/", directoryNumber, "/", name})) return 0;
  const ssize_t size = ::lgetxattr(path.c_str(), AccessAclName, bytes, capacity);
  return size > 0 ? size : 0;
}

// The old file's access control list, if it has one, read into `bytes`:
// the file `name` in the open `directory`, with getxattrat where the kernel
// has it and through /proc where not. Returns its size, or 0 if there is
// none, or it cannot be read (no extended attributes, more than fit).
std::size_t readAccessAcl(int directory, const char* name, char* bytes, std::size_t capacity) {
  if (haveGetXattrAt) {
    XattrArguments arguments{reinterpret_cast<std::uintptr_t>(bytes),
                             static_cast<std::uint32_t>(capacity), 0};
    const long size = ::syscall(GetXattrAt, directory, name, AT_SYMLINK_NOFOLLOW, AccessAclName,
                                &arguments, sizeof arguments);
    if (size >= 0 || (errno != ENOSYS && errno != EPERM)) {
      return size > 0 ? static_cast<std::size_t>(size) : 0;
    }
    haveGetXattrAt = false;
  }
  return static_cast<std::size_t>(readAccessAclThroughProc(directory, name, bytes, capacity));
}

// Takes every permission from the file's own group in the access control
// list `bytes`, for a file whose group is no longer the old file's.
void clearGroupObject(char* bytes, std::size_t size) {
  for (std::size_t at = AclHeaderSize; at + AclEntrySize <= size; at += AclEntrySize) {
    const unsigned tag = static_cast<unsigned char>(bytes[at]) |
                         static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1]) << 8U);
    if (tag == AclGroupObject) {
      bytes[at + 2] = 0;
      bytes[at + 3] = 0;
    }
  }
}

}  // namespace

// Gives `fd` the access control list of the file `name` in `directory`, if
// it has one and the file system takes it, with the file's own group left
// with no permission unless `groupKept`. Returns whether it did: the list
// then also set the permission bits.
bool copyAccessAcl(int fd, int directory, const char* name, bool groupKept) {
  static char bytes[65536];  // the most an extended attribute holds; touched only as filled
  const std::size_t size = readAccessAcl(directory, name, bytes, sizeof bytes);
  if (size == 0) return false;
  if (!groupKept) clearGroupObject(bytes, size);
  return ::fsetxattr(fd, AccessAclName, bytes, size, 0) == 0;
}

}  // namespace vozavav
