/* Runs a program with some system calls refused, the way container seccomp
 * profiles and emulators refuse them:
 *   seccomp-refuse RULE... -- PROGRAM [ARGUMENT...]
 * RULE is statmount=ERR, statx=ERR, statfs=ERR (fstatfs), xattr=ERR
 * (fgetxattr), handle=ERR (name_to_handle_at), quotactl=ERR (quotactl_fd), or
 * one ioctl: label=ERR (FS_IOC_GETFSLABEL), uuid=ERR (FS_IOC_GETFSUUID),
 * fscrypt=ERR (FS_IOC_GET_ENCRYPTION_POLICY_EX), inodeflags=ERR
 * (FS_IOC_GETFLAGS), xfsgeometry=ERR (XFS's geometry, version 4);
 * memfd=ERR (memfd_create);
 * ERR one of EPERM, ENOSYS, EACCES, ENOTTY (a kernel with no such ioctl), or
 * EIO, ETIMEDOUT, EHOSTDOWN, ESTALE (a volume whose server is gone). More
 * rules than its filter holds are refused. */
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/fscrypt.h>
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
/* XFS_IOC_FSGEOMETRY_V4: 112 bytes. */
#define XFS_GEOMETRY _IOR('X', 124, unsigned char[112])

#ifndef SYS_quotactl_fd
#define SYS_quotactl_fd 443
#endif

static const struct {
    const char *name;
    unsigned long request;
} ioctls[] = {
    {"label", FS_IOC_GETFSLABEL},
    {"uuid", GET_FS_UUID},
    {"fscrypt", FS_IOC_GET_ENCRYPTION_POLICY_EX},
    {"inodeflags", FS_IOC_GETFLAGS},
    {"xfsgeometry", XFS_GEOMETRY},
};
static const struct {
    const char *name;
    long call;
} calls[] = {
    {"statmount", SYS_statmount}, {"statx", SYS_statx},       {"statfs", SYS_FSTATFS},
    {"xattr", SYS_fgetxattr},     {"handle", SYS_name_to_handle_at}, {"quotactl", SYS_quotactl_fd},
    {"memfd", SYS_memfd_create},
};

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
    if (strcmp(name, "EIO") == 0)
        return EIO;
    if (strcmp(name, "ETIMEDOUT") == 0)
        return ETIMEDOUT;
    if (strcmp(name, "EHOSTDOWN") == 0)
        return EHOSTDOWN;
    if (strcmp(name, "ESTALE") == 0)
        return ESTALE;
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
        int ioctlRule = 0;
        unsigned long request = 0;
        long call = -1;
        for (size_t k = 0; k < sizeof ioctls / sizeof ioctls[0]; ++k)
            if (strlen(ioctls[k].name) == length && strncmp(argv[i], ioctls[k].name, length) == 0) {
                ioctlRule = 1;
                request = ioctls[k].request;
                call = SYS_ioctl;
            }
        for (size_t k = 0; k < sizeof calls / sizeof calls[0]; ++k)
            if (strlen(calls[k].name) == length && strncmp(argv[i], calls[k].name, length) == 0)
                call = calls[k].call;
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
            EMIT(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, (unsigned)request);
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
