/* Runs a program with chosen system calls refused with chosen errors, for
 * the whole run, as a sandbox refuses them: a seccomp filter answers each
 * of those calls with its error without the kernel making it.
 *
 * Usage: refuse_calls CALL:ERRNO... -- PROGRAM [ARGUMENT]...
 * CALL is one of the names below; ERRNO a number (5 for EIO). x86-64 only,
 * as the programs are: a call of another architecture is refused with
 * ENOSYS. */
#define _GNU_SOURCE
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

static const struct {
    const char *name;
    long number;
} Calls[] = {
    {"getxattrat", 464}, /* Linux 6.13: not every C library names it */
    {"lgetxattr", SYS_lgetxattr},
    {"fsetxattr", SYS_fsetxattr},
    {"fchown", SYS_fchown},
};

enum { MaxRefused = 16 };

static long numberOf(const char *name, size_t length) {
    for (size_t i = 0; i < sizeof Calls / sizeof Calls[0]; i++) {
        if (strlen(Calls[i].name) == length && strncmp(Calls[i].name, name, length) == 0) {
            return Calls[i].number;
        }
    }
    return -1;
}

int main(int argc, char **argv) {
    struct sock_filter filter[4 + 2 * MaxRefused + 1];
    unsigned count = 0;
    filter[count++] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                                   offsetof(struct seccomp_data, arch));
    filter[count++] =
        (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0);
    filter[count++] =
        (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS);
    filter[count++] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                                   offsetof(struct seccomp_data, nr));
    int at = 1;
    for (; at < argc && strcmp(argv[at], "--") != 0; at++) {
        const char *colon = strchr(argv[at], ':');
        const long number = colon ? numberOf(argv[at], (size_t)(colon - argv[at])) : -1;
        char *end = NULL;
        const long error = colon ? strtol(colon + 1, &end, 10) : 0;
        if (number < 0 || end == colon + 1 || *end != '\0' || error <= 0 ||
            error > SECCOMP_RET_DATA || at > MaxRefused) {
            fprintf(stderr, "refuse_calls: cannot refuse '%s'\n", argv[at]);
            return 2;
        }
        filter[count++] =
            (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)number, 0, 1);
        filter[count++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K,
                                                       SECCOMP_RET_ERRNO | (unsigned)error);
    }
    if (at + 1 >= argc) {
        fprintf(stderr, "usage: refuse_calls CALL:ERRNO... -- PROGRAM [ARGUMENT]...\n");
        return 2;
    }
    filter[count++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    const struct sock_fprog program = {.len = (unsigned short)count, .filter = filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        perror("refuse_calls: seccomp");
        return 2;
    }
    execvp(argv[at + 1], argv + at + 1);
    perror("refuse_calls: exec");
    return 2;
}
