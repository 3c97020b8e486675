// The table of file systems.
#include "fs_kinds.h"

#include <cstring>

#include <linux/magic.h>

#include "text.h"

namespace volume {
namespace {

// The name is kept in the row, not pointed to: a static-PIE program would
// relocate every pointer of the table at each start.
struct FsKind {
    std::uint32_t magic;
    char name[12];
    FsTraits traits;
};

constexpr FsTraits plain = {true, true, false, SerialSource::fsid};
// The FAT family keeps names in code pages or UTF-16, and the kernel bounds
// them in bytes of the widest character set it could write them out in
// (NLS_MAX_CHARSET_SIZE). It finds names whatever their case; msdos keeps
// only upper case.
constexpr FsTraits msdos = {false, false, true, SerialSource::fatVolumeId};
constexpr FsTraits vfat = {false, true, true, SerialSource::fatVolumeId};
constexpr FsTraits exfat = {false, true, true, SerialSource::recordedUuid};
// HFS and HFS+ find names whatever their case too, and bound them in
// characters (UTF-16 units on HFS+).
constexpr FsTraits hfs = {false, true, false, SerialSource::uuid};
// Volumes whose f_fsid is their block device's number (erofs's too when its
// UUID is null), and FUSE's, which is 0: the serial is the volume's UUID.
constexpr FsTraits byUuid = {true, true, false, SerialSource::uuid};
constexpr FsTraits fuse = {true, true, false, SerialSource::recordedUuid};
// A kind known by its name alone: its magic is another row's, whose names
// the magic keeps.
constexpr std::uint32_t sharedMagic = 0;

// Rows in order of their names (checked below), so each family's members
// are in that order too.
// devtmpfs and rootfs are tmpfs or ramfs underneath, and read as such. The
// bare numbers are those Debian's kernels mount that <linux/magic.h> lacks,
// as each file system's own sources define them.
constexpr FsKind kinds[] = {
    {V9FS_MAGIC, "9p", plain},
    {ADFS_SUPER_MAGIC, "adfs", byUuid},
    {AFFS_SUPER_MAGIC, "affs", byUuid},
    {AFS_FS_MAGIC, "afs", plain},
    {AAFS_MAGIC, "apparmorfs", plain},
    {AUTOFS_SUPER_MAGIC, "autofs", plain},
    {0xCA451A4E, "bcachefs", plain},
    {0x42465331, "befs", byUuid},
    {BINFMTFS_MAGIC, "binfmt_misc", plain},
    {BPF_FS_MAGIC, "bpf", plain},
    {BTRFS_SUPER_MAGIC, "btrfs", plain},
    {CEPH_SUPER_MAGIC, "ceph", plain},
    {CGROUP_SUPER_MAGIC, "cgroup", plain},
    {CGROUP2_SUPER_MAGIC, "cgroup2", plain},
    {CIFS_SUPER_MAGIC, "cifs", plain},
    {SMB2_SUPER_MAGIC, "cifs", plain},
    {CODA_SUPER_MAGIC, "coda", plain},
    {0x62656570, "configfs", plain},
    {CRAMFS_MAGIC, "cramfs", byUuid},
    {DEBUGFS_MAGIC, "debugfs", plain},
    {DEVPTS_SUPER_MAGIC, "devpts", plain},
    {ECRYPTFS_SUPER_MAGIC, "ecryptfs", plain},
    {EFIVARFS_MAGIC, "efivarfs", plain},
    {EROFS_SUPER_MAGIC_V1, "erofs", byUuid},
    {EXFAT_SUPER_MAGIC, "exfat", exfat},
    {EXT4_SUPER_MAGIC, "ext2", plain},
    {EXT4_SUPER_MAGIC, "ext3", plain},
    {EXT4_SUPER_MAGIC, "ext4", plain},
    {F2FS_SUPER_MAGIC, "f2fs", byUuid},
    {FUSE_SUPER_MAGIC, "fuse", fuse},
    {sharedMagic, "fuseblk", fuse},
    {0x65735543, "fusectl", plain},
    {0x01161970, "gfs2", plain},
    {0x01161970, "gfs2meta", plain},
    {0x4244, "hfs", hfs},
    {0x482B, "hfsplus", hfs},
    {HOSTFS_SUPER_MAGIC, "hostfs", plain},
    {HPFS_SUPER_MAGIC, "hpfs", byUuid},
    {HUGETLBFS_MAGIC, "hugetlbfs", plain},
    {ISOFS_SUPER_MAGIC, "iso9660", byUuid},
    {JFFS2_SUPER_MAGIC, "jffs2", plain},
    {0x3153464A, "jfs", plain},
    {MINIX2_SUPER_MAGIC, "minix", byUuid},
    {MINIX2_SUPER_MAGIC2, "minix", byUuid},
    {MINIX3_SUPER_MAGIC, "minix", byUuid},
    {MINIX_SUPER_MAGIC, "minix", byUuid},
    {MINIX_SUPER_MAGIC2, "minix", byUuid},
    {0x19800202, "mqueue", plain},
    {MSDOS_SUPER_MAGIC, "msdos", msdos},
    {NFS_SUPER_MAGIC, "nfs", plain},
    {NFS_SUPER_MAGIC, "nfs4", plain},
    {0x6E667364, "nfsd", plain},
    {NILFS_SUPER_MAGIC, "nilfs2", byUuid},
    {NSFS_MAGIC, "nsfs", plain},
    {0x7366746E, "ntfs3", plain},
    {OCFS2_SUPER_MAGIC, "ocfs2", plain},
    {0x76A9F425, "ocfs2_dlmfs", plain},
    {0xC2993D87, "omfs", byUuid},
    {OVERLAYFS_SUPER_MAGIC, "overlay", plain},
    {PROC_SUPER_MAGIC, "proc", plain},
    {PSTOREFS_MAGIC, "pstore", plain},
    {0x20030528, "pvfs2", plain},
    {QNX4_SUPER_MAGIC, "qnx4", byUuid},
    {QNX6_SUPER_MAGIC, "qnx6", byUuid},
    {RAMFS_MAGIC, "ramfs", plain},
    {REISERFS_SUPER_MAGIC, "reiserfs", plain},
    {0x7275, "romfs", byUuid},
    {0x67596969, "rpc_pipefs", plain},
    {SECURITYFS_MAGIC, "securityfs", plain},
    {SELINUX_MAGIC, "selinuxfs", plain},
    {SMACK_MAGIC, "smackfs", plain},
    {CIFS_SUPER_MAGIC, "smb3", plain},
    {SMB2_SUPER_MAGIC, "smb3", plain},
    {SQUASHFS_MAGIC, "squashfs", byUuid},
    {SYSFS_MAGIC, "sysfs", plain},
    {TMPFS_MAGIC, "tmpfs", plain},
    {TRACEFS_MAGIC, "tracefs", plain},
    {0x24051905, "ubifs", plain},
    {UDF_SUPER_MAGIC, "udf", byUuid},
    {0x00011954, "ufs", byUuid},
    {0x19540119, "ufs", byUuid},
    {0x786F4256, "vboxsf", plain},
    {MSDOS_SUPER_MAGIC, "vfat", vfat},
    {0xA501FCF5, "vxfs", byUuid},
    {XENFS_SUPER_MAGIC, "xenfs", plain},
    {XFS_SUPER_MAGIC, "xfs", byUuid},
    {ZONEFS_MAGIC, "zonefs", plain},
};

constexpr int compareNames(const char *a, const char *b)
{
    for (; *a && *a == *b; ++a, ++b) {
    }
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

constexpr bool sameTraits(const FsTraits &a, const FsTraits &b)
{
    return a.caseSensitive == b.caseSensitive && a.casePreserved == b.casePreserved &&
           a.namesInBytes == b.namesInBytes && a.serial == b.serial;
}

// In name order, and the rows of one name (one a magic number) alike.
constexpr bool wellOrdered()
{
    for (std::size_t i = 1; i < sizeof kinds / sizeof kinds[0]; ++i) {
        const int order = compareNames(kinds[i - 1].name, kinds[i].name);
        if (order > 0 || (order == 0 && !sameTraits(kinds[i - 1].traits, kinds[i].traits)))
            return false;
    }
    return true;
}
static_assert(wellOrdered(), "the table is searched by name");

// The row of name, or of its first length bytes where length is not 0; or
// null.
const FsKind *rowNamed(const char *name, std::size_t length)
{
    std::size_t low = 0, high = sizeof kinds / sizeof kinds[0];
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        int order;
        if (length == 0)
            order = std::strcmp(kinds[middle].name, name);
        else if ((order = std::strncmp(kinds[middle].name, name, length)) == 0 && kinds[middle].name[length])
            order = 1;
        if (order == 0)
            return &kinds[middle];
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return nullptr;
}

} // namespace

FsTraits traitsNamed(const char *typeName)
{
    const FsKind *row = rowNamed(typeName, 0);
    // A FUSE mount's subtype ("fuseblk.ntfs-3g") is its daemon's: the kind
    // is the kernel's.
    if (!row) {
        std::size_t base = 0;
        while (typeName[base] && typeName[base] != '.')
            ++base;
        if (typeName[base] == '.' && base > 0)
            row = rowNamed(typeName, base);
    }
    return row ? row->traits : plain;
}

int magicKind(std::uint32_t magic, char *names, std::size_t capacity, FsTraits &traits)
{
    TextBuilder out(names, capacity);
    traits = plain;
    bool known = false;
    for (const FsKind &kind : kinds) {
        if (kind.magic != magic || kind.magic == sharedMagic)
            continue;
        out.add(known ? "/" : "").add(kind.name);
        traits.caseSensitive = traits.caseSensitive && kind.traits.caseSensitive;
        traits.casePreserved = traits.casePreserved && kind.traits.casePreserved;
        traits.namesInBytes = known ? traits.namesInBytes && kind.traits.namesInBytes
                                    : kind.traits.namesInBytes;
        if (known && traits.serial != kind.traits.serial)
            traits.serial = SerialSource::fsid;
        else if (!known)
            traits.serial = kind.traits.serial;
        known = true;
    }
    if (!known) {
        char unknown[11] = "0x";
        for (int digit = 0; digit < 8; ++digit)
            unknown[2 + digit] = "0123456789ABCDEF"[magic >> (28 - 4 * digit) & 0xF];
        out.add(unknown);
    }
    return out.finish();
}

unsigned long nameLength(const FsTraits &traits, unsigned long nameMax)
{
    // NLS_MAX_CHARSET_SIZE: the widest character set's bytes a character.
    const unsigned long widestCharset = 6;
    return traits.namesInBytes ? nameMax / widestCharset : nameMax;
}

} // namespace volume
