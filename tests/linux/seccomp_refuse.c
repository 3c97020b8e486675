/* Runs a program with some system calls refused, the way container seccomp
 * profiles and emulators refuse them:
 *   seccomp-refuse RULE... -- PROGRAM [ARGUMENT...]
 * RULE is statmount=ERR, statx=ERR, statfs=ERR (fstatfs), label=ERR (the
 * FS_IOC_GETFSLABEL ioctl) or uuid=ERR (FS_IOC_GETFSUUID),
 * ERR one of EPERM, ENOSYS, EACCES, ENOTTY (a kernel with no such ioctl). More
 * rules than its filter holds are refused. */
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_statmount
#define SYS_statmount 457
#endif

#if defined(__x86_64__)
#define THIS_ARCH AUDIT_ARCH_X86_64
#elif defined(__i386__)
#define THIS_ARCH AUDIT_ARCH_I386
#elif defined(__aarch64__)
#define THIS_ARCH AUDIT_ARCH_AARCH64
#elif defined(__arm__)
#define THIS_ARCH AUDIT_ARCH_ARM
#elif defined(__s390x__)
#define THIS_ARCH AUDIT_ARCH_S390X
#endif

/* The low word of a 64-bit argument comes first only on little-endian. */
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define LOW_WORD 0
#else
#define LOW_WORD 4
#endif

/* The C library's fstatfs asks the 64-bit call where there are two. */
#ifdef SYS_fstatfs64
#define SYS_FSTATFS SYS_fstatfs64
#else
#define SYS_FSTATFS SYS_fstatfs
#endif

/* FS_IOC_GETFSUUID, which older headers lack. */
struct fs_uuid {
    __u8 len;
    __u8 uuid[16];
};
#define GET_FS_UUID _IOR(0x15, 0, struct fs_uuid)

#define MAX_FILTER 64

static int errorNumber(const char *name)
{
    if (strcmp(name, "EPERM") == 0)
        return EPERM;
    if (strcmp(name, "ENOSYS") == 0)
        return ENOSYS;
    if (strcmp(name, "EACCES") == 0)
        return EACCES;
    if (strcmp(name, "ENOTTY") == 0)
        return ENOTTY;
    return -1;
}

int main(int argc, char **argv)
{
    struct sock_filter filter[MAX_FILTER];
    unsigned short count = 0;
    int i = 1;
#define EMIT(code, jt, jf, k) (filter[count++] = (struct sock_filter)BPF_JUMP(code, k, jt, jf))

    /* Another architecture's calls have other numbers: leave them be. */
    EMIT(BPF_LD | BPF_W | BPF_ABS, 0, 0, offsetof(struct seccomp_data, arch));
    EMIT(BPF_JMP | BPF_JEQ | BPF_K, 1, 0, THIS_ARCH);
    EMIT(BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW);

    for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
        const char *equals = strchr(argv[i], '=');
        const int err = equals ? errorNumber(equals + 1) : -1;
        const size_t length = equals ? (size_t)(equals - argv[i]) : 0;
        const int label = length == 5 && strncmp(argv[i], "label", 5) == 0;
        const int uuid = length == 4 && strncmp(argv[i], "uuid", 4) == 0;
        const int ioctlRule = label || uuid;
        long call = -1;
        if (ioctlRule)
            call = SYS_ioctl;
        else if (length == 9 && strncmp(argv[i], "statmount", 9) == 0)
            call = SYS_statmount;
        else if (length == 5 && strncmp(argv[i], "statx", 5) == 0)
            call = SYS_statx;
        else if (length == 6 && strncmp(argv[i], "statfs", 6) == 0)
            call = SYS_FSTATFS;
        if (err < 0 || call < 0) {
            fprintf(stderr, "seccomp-refuse: bad rule %s\n", argv[i]);
            return 2;
        }
        /* The rule, and after it still the final ALLOW. */
        if (count + (ioctlRule ? 5 : 3) + 1 > MAX_FILTER) {
            fprintf(stderr, "seccomp-refuse: too many rules: the filter holds %d instructions\n",
                    MAX_FILTER);
            return 2;
        }
        EMIT(BPF_LD | BPF_W | BPF_ABS, 0, 0, offsetof(struct seccomp_data, nr));
        if (ioctlRule) {
            EMIT(BPF_JMP | BPF_JEQ | BPF_K, 0, 3, SYS_ioctl);
            EMIT(BPF_LD | BPF_W | BPF_ABS, 0, 0, offsetof(struct seccomp_data, args[1]) + LOW_WORD);
            EMIT(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, label ? (unsigned)FS_IOC_GETFSLABEL : (unsigned)GET_FS_UUID);
        } else {
            EMIT(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, (unsigned)call);
        }
        EMIT(BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ERRNO | (unsigned)err);
    }
    EMIT(BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW);
    if (i + 1 >= argc) {
        fprintf(stderr, "usage: seccomp-refuse RULE... -- PROGRAM [ARGUMENT...]\n");
        return 2;
    }

    struct sock_fprog program = {count, filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        perror("seccomp-refuse: seccomp");
        return 2;
    }
    execv(argv[i + 1], argv + i + 1);
    perror("seccomp-refuse: exec");
    return 2;
}
