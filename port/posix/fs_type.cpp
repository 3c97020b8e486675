// The type name of a mount, in the order of how exactly each way names it:
// the kernel's answer for the mount itself, then the mount tables in view,
// then the file system's magic number, which every kernel gives.
#include "fs_type.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Newer than Debian 12's kernel headers (Linux 6.8).
#ifndef STATX_MNT_ID_UNIQUE
#define STATX_MNT_ID_UNIQUE 0x4000U
#endif
#ifndef SYS_statmount
#define SYS_statmount 457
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

// Copies a name joined from type and, if given, ".subtype".
int joinType(const char *fsType, const char *subtype, char *out, std::size_t capacity)
{
    int length = subtype ? std::snprintf(out, capacity, "%s.%s", fsType, subtype)
                         : std::snprintf(out, capacity, "%s", fsType);
    if (length < 0 || static_cast<std::size_t>(length) >= capacity)
        return ENAMETOOLONG;
    return 0;
}

// Undoes mountinfo's octal escapes (\040 for a space and so on) in place.
void unescape(char *text)
{
    char *to = text;
    for (const char *from = text; *from;) {
        if (from[0] == '\\' && from[1] >= '0' && from[1] <= '3' && from[2] >= '0' &&
            from[2] <= '7' && from[3] >= '0' && from[3] <= '7') {
            *to++ = static_cast<char>((from[1] - '0') << 6 | (from[2] - '0') << 3 | (from[3] - '0'));
            from += 4;
        } else {
            *to++ = *from++;
        }
    }
    *to = '\0';
}

struct Magic {
    std::uint32_t magic;
    const char *names;
};

// The kernel's names for each magic number, families joined by "/" in the
// order of their names. devtmpfs and rootfs are tmpfs or ramfs underneath,
// and read as such.
const Magic magics[] = {
    {ADFS_SUPER_MAGIC, "adfs"},
    {AFFS_SUPER_MAGIC, "affs"},
    {AFS_FS_MAGIC, "afs"},
    {AUTOFS_SUPER_MAGIC, "autofs"},
    {BPF_FS_MAGIC, "bpf"},
    {BTRFS_SUPER_MAGIC, "btrfs"},
    {CEPH_SUPER_MAGIC, "ceph"},
    {CGROUP_SUPER_MAGIC, "cgroup"},
    {CGROUP2_SUPER_MAGIC, "cgroup2"},
    {CIFS_SUPER_MAGIC, "cifs/smb3"},
    {SMB2_SUPER_MAGIC, "cifs/smb3"},
    {CODA_SUPER_MAGIC, "coda"},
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
    {HOSTFS_SUPER_MAGIC, "hostfs"},
    {HPFS_SUPER_MAGIC, "hpfs"},
    {HUGETLBFS_MAGIC, "hugetlbfs"},
    {ISOFS_SUPER_MAGIC, "iso9660"},
    {JFFS2_SUPER_MAGIC, "jffs2"},
    {MINIX_SUPER_MAGIC, "minix"},
    {MINIX_SUPER_MAGIC2, "minix"},
    {MINIX2_SUPER_MAGIC, "minix"},
    {MINIX2_SUPER_MAGIC2, "minix"},
    {MINIX3_SUPER_MAGIC, "minix"},
    {MSDOS_SUPER_MAGIC, "msdos/vfat"},
    {NFS_SUPER_MAGIC, "nfs/nfs4"},
    {NILFS_SUPER_MAGIC, "nilfs2"},
    {OCFS2_SUPER_MAGIC, "ocfs2"},
    {OVERLAYFS_SUPER_MAGIC, "overlay"},
    {PROC_SUPER_MAGIC, "proc"},
    {PSTOREFS_MAGIC, "pstore"},
    {QNX4_SUPER_MAGIC, "qnx4"},
    {QNX6_SUPER_MAGIC, "qnx6"},
    {RAMFS_MAGIC, "ramfs"},
    {REISERFS_SUPER_MAGIC, "reiserfs"},
    {SECURITYFS_MAGIC, "securityfs"},
    {SQUASHFS_MAGIC, "squashfs"},
    {SYSFS_MAGIC, "sysfs"},
    {TMPFS_MAGIC, "tmpfs"},
    {TRACEFS_MAGIC, "tracefs"},
    {UDF_SUPER_MAGIC, "udf"},
    {V9FS_MAGIC, "9p"},
    {XFS_SUPER_MAGIC, "xfs"},
    {ZONEFS_MAGIC, "zonefs"},
};

// Where fd's mount is in a mount table: its mount id, 0 where the kernel
// gives none, and the device number of its files.
int mountKey(int fd, unsigned long long &mountId, unsigned &major, unsigned &minor)
{
    struct statx stx;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) == 0) {
        mountId = (stx.stx_mask & STATX_MNT_ID) ? stx.stx_mnt_id : 0;
        major = stx.stx_dev_major;
        minor = stx.stx_dev_minor;
        return 0;
    }
    struct stat st;
    if (fstat(fd, &st) != 0)
        return errno;
    mountId = 0;
    major = major(st.st_dev);
    minor = minor(st.st_dev);
    return 0;
}

} // namespace

int statmountType(int fd, char *type, std::size_t capacity)
{
    struct statx stx;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID_UNIQUE, &stx) != 0)
        return errno;
    if (!(stx.stx_mask & STATX_MNT_ID_UNIQUE))
        return ENOSYS;

    StatmountRequest request = {sizeof(StatmountRequest), 0, stx.stx_mnt_id,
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
        // Kernels before 6.13 do not tell a fuse mount's subtype.
        return ENODATA;
    }
    return joinType(fsType, subtype, type, capacity);
}

int mountinfoType(const char *mountinfoPath, unsigned long long mountId, unsigned major,
                  unsigned minor, char *type, std::size_t capacity)
{
    std::FILE *table = std::fopen(mountinfoPath, "re");
    if (!table)
        return errno;
    char *line = nullptr;
    std::size_t lineCapacity = 0;
    int result = ENODEV;
    while (getline(&line, &lineCapacity, table) > 0) {
        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        char *save = nullptr;
        char *field = strtok_r(line, " \n", &save);
        int index = 0;
        bool matches = false;
        const char *fsType = nullptr;
        for (; field; field = strtok_r(nullptr, " \n", &save), ++index) {
            if (index == 0 && mountId != 0) {
                char *end;
                matches = std::strtoull(field, &end, 10) == mountId && *end == '\0';
                if (!matches)
                    break;
            } else if (index == 2 && mountId == 0) {
                char *end;
                const unsigned long lineMajor = std::strtoul(field, &end, 10);
                const unsigned long lineMinor = *end == ':' ? std::strtoul(end + 1, &end, 10) : 0;
                matches = *end == '\0' && field[0] != ':' && lineMajor == major &&
                          lineMinor == minor;
                if (!matches)
                    break;
            } else if (index >= 6 && std::strcmp(field, "-") == 0) {
                fsType = strtok_r(nullptr, " \n", &save);
                break;
            }
        }
        if (matches && fsType) {
            char name[256];
            if (std::snprintf(name, sizeof name, "%s", fsType) >= static_cast<int>(sizeof name)) {
                result = ENAMETOOLONG;
                continue;
            }
            unescape(name);
            result = joinType(name, nullptr, type, capacity);
        }
    }
    const int readError = std::ferror(table) ? errno : 0;
    std::free(line);
    std::fclose(table);
    return readError ? readError : result;
}

int mountTableType(int fd, char *type, std::size_t capacity)
{
    // The mount id names the mount exactly. The device number is the last
    // resort: on btrfs a subvolume's files carry a device of their own that
    // the table does not show.
    unsigned long long mountId;
    unsigned major, minor;
    const int err = mountKey(fd, mountId, major, minor);
    if (err)
        return err;
    return mountinfoType("/proc/self/mountinfo", mountId, major, minor, type, capacity);
}

int magicType(std::uint32_t magic, char *type, std::size_t capacity)
{
    for (const Magic &m : magics)
        if (m.magic == magic)
            return joinType(m.names, nullptr, type, capacity);
    const int length = std::snprintf(type, capacity, "0x%08X", static_cast<unsigned>(magic));
    return length < 0 || static_cast<std::size_t>(length) >= capacity ? ENAMETOOLONG : 0;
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
