// The type name of a mount, in the order of how exactly each way names it:
// the kernel's answer for the mount itself, then the mount tables in view,
// then the file system's magic number, which every kernel gives.
#include "fs_type.h"
#include "mountinfo.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

// Newer than Debian 12's kernel headers (Linux 6.8).
#ifndef STATX_MNT_ID_UNIQUE
#define STATX_MNT_ID_UNIQUE 0x4000U
#endif
// Calls added since Linux 5.1 share one number on every architecture, counted
// from the ABI's base where it has one (mips: o32 4000, n64 5000, n32 6000).
#ifndef SYS_statmount
#if defined(__mips__)
#define SYS_statmount (__NR_Linux + 457)
#elif defined(__alpha__)
#define SYS_statmount (110 + 457)
#else
#define SYS_statmount 457
#endif
#endif

namespace volume {
namespace {

// statmount(2), version 0 of the request; the reply is read by offset.
const std::uint64_t statmountFsType = 0x20;
const std::uint64_t statmountFsSubtype = 0x100;
const std::size_t replyHeaderSize = 512;
const std::size_t replyMaskOffset = 8;
const std::size_t replyFsTypeOffset = 36;
const std::size_t replyFsSubtypeOffset = 120;

struct StatmountRequest {
    std::uint32_t size;
    std::uint32_t spare;
    std::uint64_t mountId;
    std::uint64_t param;
};

template <typename T> T readField(const unsigned char *reply, std::size_t offset)
{
    T value;
    std::memcpy(&value, reply + offset, sizeof value);
    return value;
}

// The NUL-terminated string at offset within the reply's string area, or null
// when it would run past the reply.
const char *replyString(const unsigned char *reply, std::size_t replySize, std::uint32_t offset)
{
    if (replySize <= replyHeaderSize || offset >= replySize - replyHeaderSize)
        return nullptr;
    const char *text = reinterpret_cast<const char *>(reply + replyHeaderSize + offset);
    if (!std::memchr(text, '\0', replySize - replyHeaderSize - offset))
        return nullptr;
    return text;
}


struct Magic {
    std::uint32_t magic;
    const char *names;
};

// The kernel's names for each magic number, families joined by "/" in the
// order of their names. devtmpfs and rootfs are tmpfs or ramfs underneath,
// and read as such. The bare numbers are those Debian's kernels mount that
// <linux/magic.h> lacks, as each file system's own sources define them.
const Magic magics[] = {
    {V9FS_MAGIC, "9p"},
    {ADFS_SUPER_MAGIC, "adfs"},
    {AFFS_SUPER_MAGIC, "affs"},
    {AFS_FS_MAGIC, "afs"},
    {AAFS_MAGIC, "apparmorfs"},
    {AUTOFS_SUPER_MAGIC, "autofs"},
    {0xCA451A4E, "bcachefs"},
    {0x42465331, "befs"},
    {BINFMTFS_MAGIC, "binfmt_misc"},
    {BPF_FS_MAGIC, "bpf"},
    {BTRFS_SUPER_MAGIC, "btrfs"},
    {CEPH_SUPER_MAGIC, "ceph"},
    {CGROUP_SUPER_MAGIC, "cgroup"},
    {CGROUP2_SUPER_MAGIC, "cgroup2"},
    {CIFS_SUPER_MAGIC, "cifs/smb3"},
    {SMB2_SUPER_MAGIC, "cifs/smb3"},
    {CODA_SUPER_MAGIC, "coda"},
    {0x62656570, "configfs"},
    {CRAMFS_MAGIC, "cramfs"},
    {DEBUGFS_MAGIC, "debugfs"},
    {DEVPTS_SUPER_MAGIC, "devpts"},
    {ECRYPTFS_SUPER_MAGIC, "ecryptfs"},
    {EFIVARFS_MAGIC, "efivarfs"},
    {EROFS_SUPER_MAGIC_V1, "erofs"},
    {EXFAT_SUPER_MAGIC, "exfat"},
    {EXT4_SUPER_MAGIC, "ext2/ext3/ext4"},
    {F2FS_SUPER_MAGIC, "f2fs"},
    {FUSE_SUPER_MAGIC, "fuse"},
    {0x65735543, "fusectl"},
    {0x01161970, "gfs2/gfs2meta"},
    {0x4244, "hfs"},
    {0x482B, "hfsplus"},
    {HOSTFS_SUPER_MAGIC, "hostfs"},
    {HPFS_SUPER_MAGIC, "hpfs"},
    {HUGETLBFS_MAGIC, "hugetlbfs"},
    {ISOFS_SUPER_MAGIC, "iso9660"},
    {JFFS2_SUPER_MAGIC, "jffs2"},
    {0x3153464A, "jfs"},
    {MINIX2_SUPER_MAGIC, "minix"},
    {MINIX2_SUPER_MAGIC2, "minix"},
    {MINIX3_SUPER_MAGIC, "minix"},
    {MINIX_SUPER_MAGIC, "minix"},
    {MINIX_SUPER_MAGIC2, "minix"},
    {0x19800202, "mqueue"},
    {MSDOS_SUPER_MAGIC, "msdos/vfat"},
    {NFS_SUPER_MAGIC, "nfs/nfs4"},
    {0x6E667364, "nfsd"},
    {NILFS_SUPER_MAGIC, "nilfs2"},
    {NSFS_MAGIC, "nsfs"},
    {0x7366746E, "ntfs3"},
    {OCFS2_SUPER_MAGIC, "ocfs2"},
    {0x76A9F425, "ocfs2_dlmfs"},
    {0xC2993D87, "omfs"},
    {OVERLAYFS_SUPER_MAGIC, "overlay"},
    {PROC_SUPER_MAGIC, "proc"},
    {PSTOREFS_MAGIC, "pstore"},
    {0x20030528, "pvfs2"},
    {QNX4_SUPER_MAGIC, "qnx4"},
    {QNX6_SUPER_MAGIC, "qnx6"},
    {RAMFS_MAGIC, "ramfs"},
    {REISERFS_SUPER_MAGIC, "reiserfs"},
    {0x7275, "romfs"},
    {0x67596969, "rpc_pipefs"},
    {SECURITYFS_MAGIC, "securityfs"},
    {SELINUX_MAGIC, "selinuxfs"},
    {SMACK_MAGIC, "smackfs"},
    {SQUASHFS_MAGIC, "squashfs"},
    {SYSFS_MAGIC, "sysfs"},
    {TMPFS_MAGIC, "tmpfs"},
    {TRACEFS_MAGIC, "tracefs"},
    {0x24051905, "ubifs"},
    {UDF_SUPER_MAGIC, "udf"},
    {0x00011954, "ufs"},
    {0x19540119, "ufs"},
    {0x786F4256, "vboxsf"},
    {0xA501FCF5, "vxfs"},
    {XENFS_SUPER_MAGIC, "xenfs"},
    {XFS_SUPER_MAGIC, "xfs"},
    {ZONEFS_MAGIC, "zonefs"},
};

} // namespace

// By hand: what the program imports is all bound at start, so each fallback
// import costs every run.
int joinType(const char *fsType, const char *subtype, char *out, std::size_t capacity)
{
    const char *parts[] = {fsType, subtype ? "." : "", subtype ? subtype : ""};
    std::size_t length = 0;
    for (const char *part : parts) {
        for (; *part; ++part) {
            if (length + 1 >= capacity)
                return ENAMETOOLONG;
            out[length++] = *part;
        }
    }
    if (capacity == 0)
        return ENAMETOOLONG;
    out[length] = '\0';
    return 0;
}

int statmountType(int fd, char *type, std::size_t capacity)
{
    struct statx stx;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID_UNIQUE, &stx) != 0)
        return errno;
    if (!(stx.stx_mask & STATX_MNT_ID_UNIQUE))
        return ENOSYS;
    return statmountTypeById(stx.stx_mnt_id, type, capacity);
}

int statmountTypeById(std::uint64_t mountId, char *type, std::size_t capacity)
{
    StatmountRequest request = {sizeof(StatmountRequest), 0, mountId,
                                statmountFsType | statmountFsSubtype};
    alignas(8) unsigned char reply[replyHeaderSize + 512];
    if (syscall(SYS_statmount, &request, reply, sizeof reply, 0) != 0)
        return errno;

    const std::size_t replySize = readField<std::uint32_t>(reply, 0);
    const std::uint64_t mask = readField<std::uint64_t>(reply, replyMaskOffset);
    if (replySize > sizeof reply || !(mask & statmountFsType))
        return ENODATA;
    const char *fsType = replyString(reply, replySize, readField<std::uint32_t>(reply, replyFsTypeOffset));
    if (!fsType)
        return ENODATA;
    const char *subtype = nullptr;
    if (mask & statmountFsSubtype) {
        subtype = replyString(reply, replySize, readField<std::uint32_t>(reply, replyFsSubtypeOffset));
        if (subtype && !*subtype)
            subtype = nullptr;
    } else if (std::strncmp(fsType, "fuse", 4) == 0) {
        // No subtype told: kernels before 6.13 never tell one, so the table
        // names the mount, with its subtype where it has one.
        return ENODATA;
    }
    return joinType(fsType, subtype, type, capacity);
}

int magicType(std::uint32_t magic, char *type, std::size_t capacity)
{
    for (const Magic &m : magics)
        if (m.magic == magic)
            return joinType(m.names, nullptr, type, capacity);
    char unknown[11] = "0x";
    for (int digit = 0; digit < 8; ++digit)
        unknown[2 + digit] = "0123456789ABCDEF"[magic >> (28 - 4 * digit) & 0xF];
    return joinType(unknown, nullptr, type, capacity);
}

int fileSystemType(int fd, char *type, std::size_t capacity)
{
    if (statmountType(fd, type, capacity) == 0)
        return 0;
    // Refused (a sandbox, an emulator, an older kernel): the tables in view.
    // A chroot's own table lacks the mount that holds its root, but mount ids
    // are unique on the system, so where process 1 sees it, that is the one.
    unsigned long long mountId;
    unsigned major, minor;
    if (mountKey(fd, mountId, major, minor) == 0) {
        if (mountinfoType("/proc/self/mountinfo", mountId, major, minor, type, capacity) == 0)
            return 0;
        if (mountId != 0 && mountinfoType("/proc/1/mountinfo", mountId, 0, 0, type, capacity) == 0)
            return 0;
    }
    struct statfs info;
    if (fstatfs(fd, &info) != 0)
        return errno;
    return magicType(static_cast<std::uint32_t>(info.f_type), type, capacity);
}

} // namespace volume
