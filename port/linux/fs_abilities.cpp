// The kernel's read-only answers about the root of a volume, one call each.
#include "fs_abilities.h"

#include "device_record.h"
#include "kernel_release.h"
#include "text.h"
#include "zfs_properties.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/dqblk_xfs.h>
#include <linux/fs.h>
#include <linux/fscrypt.h>
#include <linux/quota.h>
#include <sys/ioctl.h>
#include <sys/quota.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

// Linux 5.14; the number is the same on every architecture, counted from the
// ABI's base where it has one.
#ifndef SYS_quotactl_fd
#if defined(__mips__)
#define SYS_quotactl_fd (__NR_Linux + 443)
#else
#define SYS_quotactl_fd 443
#endif
#endif

namespace volume {
namespace {

// XFS_IOC_FSGEOMETRY_V4, which every XFS since 2.6 answers; only its flags
// are read.
struct XfsGeometry {
    std::uint32_t sizes[8];
    std::uint64_t counts[4];
    unsigned char uuid[16];
    std::uint32_t stripeUnit, stripeWidth;
    std::int32_t version;
    std::uint32_t flags;
    std::uint32_t logSectorSize, realtimeSectorSize, directoryBlockSize, logStripeUnit;
};
static_assert(sizeof(XfsGeometry) == 112, "the kernel's layout");
const unsigned long xfsGeometry = _IOR('X', 124, XfsGeometry);
const std::uint32_t xfsAsciiCi = 1U << 12;
const std::uint32_t xfsReflink = 1U << 20;

// The first failure of the volume itself among the questions (volumeFailed):
// none is asked after it.
int failure;

// False, after noting errno where the call failed for the volume.
bool noted(bool answered)
{
    if (!answered && !failure && volumeFailed(errno))
        failure = errno;
    return answered;
}

// ENODATA: the call is known and the root has no such attribute.
bool attributeKnown(int fd, const char *name)
{
    return noted(fgetxattr(fd, name, nullptr, 0) >= 0) || errno == ENODATA;
}

// ntfs-3g alone gives the root's NTFS attributes, four bytes.
bool ntfsDaemon(int fd)
{
    std::uint32_t attributes;
    return noted(fgetxattr(fd, "system.ntfs_attrib", &attributes, sizeof attributes) == sizeof attributes);
}

// Every NTFS root holds $Volume, which ntfs-3g hides from listings but finds
// by name. Found in another case, it is lowntfs-3g mounted ignore_case, which
// finds names whatever their case and lists them all in lower case. One or
// two lookups, which write nothing (a listing would set the root's atime).
bool ntfsIgnoresCase(int fd)
{
    struct statx other, named;
    return noted(statx(fd, "$vOLUME", AT_SYMLINK_NOFOLLOW, STATX_INO, &other) == 0) &&
           noted(statx(fd, "$Volume", AT_SYMLINK_NOFOLLOW, STATX_INO, &named) == 0) && (other.stx_mask & STATX_INO) &&
           (named.stx_mask & STATX_INO) && other.stx_ino == named.stx_ino;
}

bool handleGiven(int fd)
{
    union {
        file_handle handle;
        unsigned char room[sizeof(file_handle) + MAX_HANDLE_SZ];
    } handle;
    handle.handle.handle_bytes = MAX_HANDLE_SZ;
    int mountId;
    // (EOVERFLOW with the largest size there is: no handle to be had.)
    return noted(name_to_handle_at(fd, "", &handle.handle, &mountId, AT_EMPTY_PATH) == 0);
}

// Directories can be encrypted: the root has a policy, or could be given one.
bool encryptionReady(int fd)
{
    fscrypt_get_policy_ex_arg policy = {};
    policy.policy_size = sizeof policy.policy;
    return noted(ioctl(fd, FS_IOC_GET_ENCRYPTION_POLICY_EX, &policy) == 0) || errno == ENODATA;
}

// A limit of some quota type enforced (accounting alone limits nothing).
// Kernels before 5.14, which lack quotactl_fd, are asked by the device's
// node, where it is that device; a kernel that has the call but no quota
// for the volume says ENOSYS too, and to no descriptor EBADF.
bool quotasEnforced(int fd, const MountFacts &mount)
{
    fs_quota_statv state = {};
    state.qs_version = FS_QSTATV_VERSION1;
    const int command = QCMD(Q_XGETQSTATV, USRQUOTA);
    bool answered = noted(syscall(SYS_quotactl_fd, fd, command, 0, &state) == 0);
    if (!answered && errno == ENOSYS && mount.haveDevice && syscall(SYS_quotactl_fd, -1, command, 0, nullptr) != 0 &&
        errno == ENOSYS) {
        char node[5 + 256];
        struct statx stx;
        answered = deviceNode(mount.major, mount.minor, node, sizeof node) == 0 &&
                   statx(AT_FDCWD, node, 0, STATX_TYPE, &stx) == 0 && S_ISBLK(stx.stx_mode) &&
                   stx.stx_rdev_major == mount.major && stx.stx_rdev_minor == mount.minor &&
                   quotactl(command, node, 0, reinterpret_cast<caddr_t>(&state)) == 0;
    }
    return answered && (state.qs_flags & (FS_QUOTA_UDQ_ENFD | FS_QUOTA_GDQ_ENFD | FS_QUOTA_PDQ_ENFD)) != 0;
}

// Reflinks, and names found whatever their ASCII letters' case.
std::uint32_t xfsAbilities(int fd)
{
    XfsGeometry geometry;
    if (!noted(ioctl(fd, xfsGeometry, &geometry) == 0))
        return 0;
    std::uint32_t abilities = 0;
    if (geometry.flags & xfsReflink)
        abilities |= blockSharing;
    if (geometry.flags & xfsAsciiCi)
        abilities |= caseFolded;
    return abilities;
}

// BTRFS_IOC_SUBVOL_GETFLAGS, which answers on a subvolume's root (EINVAL
// elsewhere) and needs no privilege.
const unsigned long btrfsSubvolumeFlags = _IOR(0x94, 25, std::uint64_t);
const std::uint64_t btrfsSubvolumeReadOnly = 1ULL << 1;

bool readOnlySubvolume(int fd)
{
    std::uint64_t flags = 0;
    return noted(ioctl(fd, btrfsSubvolumeFlags, &flags) == 0) && (flags & btrfsSubvolumeReadOnly) != 0;
}

bool caseFoldedRoot(int fd)
{
    int flags = 0; // the kernel reads and writes an int, whatever the ioctl's size says
    return noted(ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) && (flags & FS_CASEFOLD_FL) != 0;
}

} // namespace

// The first name of the root with an ASCII letter, looked up with each
// letter's case flipped: none found, a volume that finds names only in their
// case. Found, it is the same file where its inode number is the entry's,
// or where no entry of the root has the flipped name (a client that numbers
// inodes itself, as cifs without the server's numbers, gives a lookup of
// the same file another). No such name, or a root too long to read whole,
// no answer. Read-only: the entries are read and one name looked up.
bool caseIgnoredByLookup(int fd)
{
    static unsigned char entries[4096]; // off a small stack
    char flipped[256] = "";
    bool chosen = false, listed = false, whole = false;
    struct statx other;
    for (int batch = 0; batch < 16 && !listed; ++batch) {
        const long length = syscall(SYS_getdents64, fd, entries, sizeof entries);
        noted(length >= 0);
        if (length <= 0) {
            whole = length == 0;
            break;
        }
        for (long at = 0; at + 19 < length;) {
            // struct linux_dirent64: inode (8), offset (8), length (2), type (1), name.
            std::uint64_t inode;
            std::uint16_t size;
            std::memcpy(&inode, entries + at, sizeof inode);
            std::memcpy(&size, entries + at + 16, sizeof size);
            const char *name = reinterpret_cast<const char *>(entries + at + 19);
            if (size == 0)
                return false;
            at += size;
            if (chosen) {
                listed = listed || std::strcmp(name, flipped) == 0;
                continue;
            }
            std::size_t n = 0;
            bool letter = false;
            for (; name[n] && n < sizeof flipped - 1; ++n) {
                const char c = name[n];
                const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
                letter = letter || lower || upper;
                flipped[n] = lower ? static_cast<char>(c - 'a' + 'A') : upper ? static_cast<char>(c - 'A' + 'a') : c;
            }
            if (!letter || name[n])
                continue;
            flipped[n] = '\0';
            if (!noted(statx(fd, flipped, AT_SYMLINK_NOFOLLOW, STATX_INO, &other) == 0))
                return false;
            // (The entry's own inode number: a lookup of it would be one more
            // round trip to a server.)
            if ((other.stx_mask & STATX_INO) && other.stx_ino == inode)
                return true;
            chosen = true;
        }
    }
    return chosen && whole && !listed;
}

std::uint32_t volumeAbilities(int fd, const FsTraits &traits, const MountFacts &mount,
                              const SuperOptions &options, int &failed)
{
    failure = 0;
    std::uint32_t abilities = traits.abilities;
    const std::uint32_t asked = traits.questions;
    // Btrfs compresses only data it checksums. Mounted nodatasum or
    // nodatacow it checksums no new file, but a kernel that clears that
    // where an empty file's attributes are set (chattr +c) compresses the
    // file then; no read-only question tells which the kernel does, its
    // release does. Neither is claimed where the options could not be had.
    if ((asked & askChecksumOptions) &&
        (!options.known || hasOption(options.text, "nodatasum") || hasOption(options.text, "nodatacow"))) {
        abilities &= ~static_cast<std::uint32_t>(dataChecksums);
        if (!options.known || btrfsKeepsMountNoChecksum(runningKernel()))
            abilities &= ~static_cast<std::uint32_t>(fileCompression);
    }
    if ((asked & askSparseOption) && options.known && hasOption(options.text, "sparse"))
        abilities |= sparseFiles;
    if ((asked & askCharsetOption) && options.known && hasOption(options.text, "iocharset=utf8"))
        abilities |= unicodeNames;
    if (!failure && (asked & askNtfsDaemon) && ntfsDaemon(fd))
        abilities |= ntfs3gAbilities | (ntfsIgnoresCase(fd) ? caseFolded | namesLowered : 0);
    if (!failure && (asked & askCaseLookup) && caseIgnoredByLookup(fd))
        abilities |= caseFolded;
    if (!failure && (asked & askAcls) && attributeKnown(fd, "system.posix_acl_access"))
        abilities |= acls;
    if (!failure && (asked & askXattrs) && attributeKnown(fd, "user.volreport"))
        abilities |= extendedAttributes;
    if (!failure && (asked & askFileHandles) && handleGiven(fd))
        abilities |= fileHandles;
    if (!failure && (asked & askEncryption) && encryptionReady(fd))
        abilities |= encryption;
    if (!failure && (asked & askQuotas) && quotasEnforced(fd, mount))
        abilities |= quotas;
    if (!failure && (asked & askXfsGeometry))
        abilities |= xfsAbilities(fd);
    if (!failure && (asked & askCaseFold) && caseFoldedRoot(fd))
        abilities |= caseFolded;
    if (!failure && (asked & askSubvolumeFlags) && readOnlySubvolume(fd))
        abilities |= readOnlyRoot;
    if ((asked & askCompressionOption) && options.known && hasOptionKey(options.text, "compress_algorithm"))
        abilities |= fileCompression;
    // ZFS: the case from the mount's options where they name it (2.2 and
    // later; casemixed finds names as made: the kernel never asks it to
    // ignore case), the rest from the dataset's own properties.
    if (asked & askZfsProperties) {
        const bool caseNamed = options.known && (hasOption(options.text, "caseinsensitive") ||
                                                 hasOption(options.text, "casesensitive") ||
                                                 hasOption(options.text, "casemixed"));
        if (caseNamed && hasOption(options.text, "caseinsensitive"))
            abilities |= caseFolded;
        if (options.sourceKnown)
            abilities |= zfsAbilities(options.source, !caseNamed);
    }
    if ((asked & askDaxOption) && options.known &&
        (hasOption(options.text, "dax") || hasOption(options.text, "dax=always")))
        abilities |= dax;
    failed = failure;
    return abilities;
}

} // namespace volume
