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
// little-endian.
constexpr char AccessAclName[] = "system.posix_acl_access";
constexpr std::size_t AclHeaderSize = 4;
constexpr std::size_t AclEntrySize = 8;
constexpr unsigned AclUserObject = 0x01;   // the file's owner
constexpr unsigned AclGroupObject = 0x04;  // the file's own group
constexpr unsigned AclMask = 0x10;         // the most any group or named user gets
constexpr unsigned AclOther = 0x20;        // everyone else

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

// What reading the old file's list came to: its size, 0 if it has none, or
// why it could not be read.
struct AclRead {
  std::size_t size = 0;
  SystemError failure;
};

// Whether a failed read's `error` is the kernel's word that the file has no
// list: no such attribute, or none kept on this file system.
bool meansNoList(int error) { return error == ENODATA || error == EOPNOTSUPP; }

// The old file's list read with lgetxattr: by its name where `directory` is
// the current one, else through /proc/self/fd, which names the directory
// wherever it has moved (a path lookup more, through a file system made up
// for each process, and absent from some sandboxes).
AclRead readWithLgetxattr(int directory, const char* name, bool inCurrentDirectory, char* bytes,
                          std::size_t capacity) {
  // Built by hand: formatted printing would bring in more of the C
  // library than the rest of the run uses.
  FixedText<64 + 256> path;  // on the stack: a static would be a page of its own
  const char* file = name;
  if (!inCurrentDirectory) {
    char number[16];
    const std::to_chars_result digits = std::to_chars(number, number + sizeof number, directory);
    const std::string_view directoryNumber(number, static_cast<std::size_t>(digits.ptr - number));
    if (!path.assign({"/proc/self/fd/", directoryNumber, "/", name})) {
      return {0, PathTooLong};
    }
    file = path.c_str();
  }
  const ssize_t size = ::lgetxattr(file, AccessAclName, bytes, capacity);
  if (size >= 0) return {static_cast<std::size_t>(size), {}};
  if (meansNoList(errno)) return {};
  return {0, lastSystemError()};
}

// The old file's access control list, if it has one, read into `bytes`:
// the file `name` in the open `directory`, as copyAccessAcl() tells.
AclRead readAccessAcl(int directory, const char* name, bool inCurrentDirectory, char* bytes,
                      std::size_t capacity) {
  if (haveGetXattrAt) {
    XattrArguments arguments{reinterpret_cast<std::uintptr_t>(bytes),
                             static_cast<std::uint32_t>(capacity), 0};
    const long size = ::syscall(GetXattrAt, directory, name, AT_SYMLINK_NOFOLLOW, AccessAclName,
                                &arguments, sizeof arguments);
    if (size >= 0) return {static_cast<std::size_t>(size), {}};
    const int error = errno;
    if (meansNoList(error)) {
      // So says the kernel of most files; but a sandbox that refuses the
      // call may answer so too, and then the permission bits, whose group
      // bits are the list's mask, would open the file to its whole group.
      // The older call has the last word when it finds a list; when it
      // fails (no /proc), the answer stands: its failure is not reported.
      const AclRead confirmed =
          readWithLgetxattr(directory, name, inCurrentDirectory, bytes, capacity);
      return confirmed.size > 0 ? confirmed : AclRead{};
    }
    if (error != ENOSYS && error != EPERM) return {0, SystemError(error)};
    haveGetXattrAt = false;
  }
  return readWithLgetxattr(directory, name, inCurrentDirectory, bytes, capacity);
}

// The entry tagged `tag` in the list of `size` bytes, or nullptr.
char* entryTagged(char* bytes, std::size_t size, unsigned tag) {
  for (std::size_t at = AclHeaderSize; at + AclEntrySize <= size; at += AclEntrySize) {
    const unsigned entryTag =
        static_cast<unsigned char>(bytes[at]) |
        static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1]) << 8U);
    if (entryTag == tag) return bytes + at;
  }
  return nullptr;
}

// An entry's permission bits, and setting them (they are below 8: one byte).
unsigned permissionsOf(const char* entry) { return static_cast<unsigned char>(entry[2]); }
void setPermissions(char* entry, unsigned permissions) {
  entry[2] = static_cast<char>(permissions);
  entry[3] = 0;
}

// Narrows the list `bytes` as narrowedPermissions() does the bits, for a
// file that keeps of the old one's owner and group only what `kept` says.
// A list without the entries every list has is left to the kernel to refuse.
void narrowEntries(char* bytes, std::size_t size, OwnershipKept kept) {
  char* const owner = entryTagged(bytes, size, AclUserObject);
  char* const group = entryTagged(bytes, size, AclGroupObject);
  char* const other = entryTagged(bytes, size, AclOther);
  if (owner == nullptr || group == nullptr || other == nullptr) return;
  // The group's own entry grants no more than the mask allows.
  const char* const mask = entryTagged(bytes, size, AclMask);
  const unsigned groupGranted = permissionsOf(group) & (mask ? permissionsOf(mask) : 7U);
  const ClassPermissions narrowed =
      narrowedPermissions({permissionsOf(owner), groupGranted, permissionsOf(other)}, kept);
  if (!kept.group) setPermissions(group, narrowed.group);
  setPermissions(other, narrowed.other);
}

}  // namespace

ClassPermissions narrowedPermissions(ClassPermissions old, OwnershipKept kept) {
  ClassPermissions narrowed = old;
  if (!kept.group) {
    narrowed.group = 0;
    narrowed.other &= old.group;
  }
  if (!kept.owner) narrowed.other &= old.owner;
  return narrowed;
}

AclCopy copyAccessAcl(int fd, int directory, const char* name, bool inCurrentDirectory,
                      OwnershipKept kept) {
  static char bytes[65536];  // the most an extended attribute holds; touched only as filled
  const AclRead read = readAccessAcl(directory, name, inCurrentDirectory, bytes, sizeof bytes);
  if (read.failure) return {false, read.failure};
  if (read.size == 0) return {};
  narrowEntries(bytes, read.size, kept);
  if (::fsetxattr(fd, AccessAclName, bytes, read.size, 0) != 0) return {false, lastSystemError()};
  return {true, {}};
}

}  // namespace vozavav
