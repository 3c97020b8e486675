// The table of file systems.
#include "fs_kinds.h"

#include <cstring>

#include <linux/magic.h>

#include "text.h"

namespace volume {
namespace {

// How a row's magic number stands for its kind.
enum class MagicUse : unsigned char {
    names,   // statfs gives it for this kind, and it names the kind
    shared,  // statfs gives it, but another row's name is the magic's
    passed,  // statfs gives the server's f_type (9p: the host file system's)
};

// The name is kept in the row, not pointed to: a static-PIE program would
// relocate every pointer of the table at each start.
struct FsKind {
    std::uint32_t magic;
    char name[12];
    FsTraits traits;
    MagicUse use = MagicUse::names;
};

// What most local file systems of Linux can do, and what is asked of most.
constexpr std::uint32_t local = hardLinks | sparseFiles | posixUnlinkRename;
constexpr std::uint32_t common = askAcls | askXattrs | askFileHandles;

// A kind of no row: it may be anything, so only what any volume answers for
// itself is asked.
constexpr FsTraits unknown = {true, true, false, SerialSource::fsid, 0, common};
// The kernel's own views (proc, sysfs, cgroup, ...), never a volume's root.
constexpr FsTraits pseudo = {true, true, false, SerialSource::fsid, 0, 0};
// Volumes served from elsewhere: the server decides, and an open file
// unlinked may stay behind under another name (NFS's silly rename).
constexpr FsTraits remote = {true, true, false, SerialSource::fsid, 0, common, true};
// An SMB share: its server finds names in any case or not, whatever it
// claims (Samba claims case-sensitive search and folds case); the share
// itself tells its label, sparse files and hard links (smb_share.h). Its
// f_fsid's first word is the volume serial the server gave at the mount.
constexpr FsTraits cifs = {true, true, false, SerialSource::fsid, 0, common | askCaseLookup | askShare, true};
// 9p (9P2000.L) gives the host volume's f_type and f_fsid: its serial is the
// host volume's, and what the host's kind decides comes through (below).
// 9P2000.u gives 9p's own number, and nothing of the host. Its ACL
// attribute is no answer: Linux 6.1 gives ENODATA for it on a mount that
// enforces none (no "posixacl").
constexpr FsTraits ninep = {true, true, false, SerialSource::fsid, 0, askXattrs | askFileHandles, true};
// What a 9p server's volume decides and 9p passes on as it stands: a write
// past the end, a link, an unlink of a file the server holds open.
constexpr std::uint32_t passedThrough = sparseFiles | hardLinks | posixUnlinkRename;
// virtiofs's statfs gives FUSE's number and no f_fsid, and nothing says
// which kind the host's volume is: only what the mount answers. Its serial
// is its tag's.
constexpr FsTraits virtiofs = {true, true, false, SerialSource::fsid, 0, askXattrs | askShareTag, true};
// NFS: f_fsid is 0, and the server's fsid of the export is the serial.
// Whether its volume keeps holes no client's question tells (a server's
// SEEK answers for any file system), so sparse files stay clear.
constexpr FsTraits nfs = {true, true, false, SerialSource::nfsVolume, hardLinks, common, true};
// ext2 and ext3 mounts have no room for fscrypt or casefolding: both are
// features those names refuse.
constexpr FsTraits ext2 = {true, true, false, SerialSource::fsid, local, common | askQuotas | askDaxOption};
constexpr FsTraits ext4 = {true, true, false, SerialSource::fsid, local,
                           common | askEncryption | askQuotas | askCaseFold | askDaxOption};
// Btrfs checksums data unless mounted nodatasum or nodatacow, and shares
// and compresses extents on any volume.
constexpr FsTraits btrfs = {true, true, false, SerialSource::fsid,
                            local | fileCompression | blockSharing | dataChecksums,
                            common | askChecksumOptions | askSubvolumeFlags};
// XFS's geometry tells reflinks and ASCII case-insensitive names.
constexpr FsTraits xfs = {true, true, false, SerialSource::uuid, local,
                          common | askQuotas | askXfsGeometry | askDaxOption};
constexpr FsTraits f2fs = {true, true, false, SerialSource::uuid, local,
                           common | askEncryption | askQuotas | askCaseFold | askCompressionOption};
constexpr FsTraits tmpfs = {true, true, false, SerialSource::fsid, local, common | askQuotas | askCaseFold};
constexpr FsTraits quotaLocal = {true, true, false, SerialSource::fsid, local, common | askQuotas};
constexpr FsTraits jfs = {true, true, false, SerialSource::fsid, local, common | askQuotas | askCharsetOption};
// The ntfs of Linux 7.2 and 7.3, built where ntfs3 no longer is, makes
// files sparse and compressed whatever its options.
constexpr FsTraits ntfs = {true, true, false, SerialSource::fsid,
                           unicodeNames | hardLinks | posixUnlinkRename | sparseFiles | fileCompression, common};
// ntfs3 makes a file sparse only where mounted "sparse".
constexpr FsTraits ntfs3 = {true, true, false, SerialSource::fsid,
                            unicodeNames | hardLinks | posixUnlinkRename | fileCompression, common | askSparseOption};
// ZFS keeps holes, hard links and open files unlinked on every dataset; a
// dataset is named, not labelled, and its own properties say the rest.
constexpr FsTraits zfs = {true, true, false, SerialSource::fsid, local, common | askZfsProperties, false, true};
constexpr FsTraits overlay = {true, true, false, SerialSource::fsid, local, common};
// ramfs's f_fsid is only its anonymous device's number, and it keeps no
// UUID: its serial is 0.
constexpr FsTraits ramfs = {true, true, false, SerialSource::uuid, hardLinks | posixUnlinkRename, 0};
constexpr FsTraits jffs2 = {true, true, false, SerialSource::fsid, hardLinks | posixUnlinkRename,
                            askAcls | askXattrs};
// (UBIFS answers an fscrypt policy query whatever its format, which may
// hold none.)
constexpr FsTraits ubifs = {true, true, false, SerialSource::fsid, hardLinks | posixUnlinkRename, askXattrs};
constexpr FsTraits ecryptfs = {true, true, false, SerialSource::fsid, hardLinks | posixUnlinkRename, common};
// The FAT family keeps names in code pages or UTF-16, and the kernel bounds
// them in bytes of the widest character set it could write them out in
// (NLS_MAX_CHARSET_SIZE). It finds names whatever their case; msdos keeps
// only upper case, and short names alone.
constexpr FsTraits msdos = {false, false, true, SerialSource::fatVolumeId, posixUnlinkRename, askFileHandles};
constexpr FsTraits vfat = {false, true, true, SerialSource::fatVolumeId, unicodeNames | posixUnlinkRename,
                           askFileHandles};
constexpr FsTraits exfat = {false, true, true, SerialSource::recordedUuid, unicodeNames | posixUnlinkRename, 0};
// HFS and HFS+ find names whatever their case too, and bound them in
// characters (UTF-16 units on HFS+).
constexpr FsTraits hfs = {false, true, false, SerialSource::uuid, posixUnlinkRename, 0};
constexpr FsTraits hfsplus = {false, true, false, SerialSource::uuid,
                              unicodeNames | hardLinks | posixUnlinkRename, askXattrs};
// Volumes whose f_fsid is their block device's number (erofs's too when its
// UUID is null): the serial is the volume's UUID.
constexpr FsTraits byUuid = {true, true, false, SerialSource::uuid, 0, 0};
constexpr FsTraits befs = {true, true, false, SerialSource::uuid, 0, askFileHandles};
constexpr FsTraits blockMapped = {true, true, false, SerialSource::uuid, local, 0};
constexpr FsTraits ufs = {true, true, false, SerialSource::uuid, local, askFileHandles};
constexpr FsTraits affs = {true, true, false, SerialSource::uuid, hardLinks | posixUnlinkRename,
                           askFileHandles};
constexpr FsTraits nilfs2 = {true, true, false, SerialSource::uuid, local, askFileHandles};
constexpr FsTraits udf = {true, true, false, SerialSource::uuid, unicodeNames | local, askFileHandles};
constexpr FsTraits iso9660 = {true, true, false, SerialSource::uuid, 0, askFileHandles};
// Images keep the hard links of the tree they were made of; squashfs keeps
// its holes too (erofs counts a file's blocks by its size).
constexpr FsTraits erofs = {true, true, false, SerialSource::uuid, hardLinks, common | askDaxOption};
constexpr FsTraits compressed = {true, true, false, SerialSource::uuid, volumeCompressed, 0};
constexpr FsTraits squashfs = {true, true, false, SerialSource::uuid,
                               volumeCompressed | hardLinks | sparseFiles,
                               askXattrs | askFileHandles};
// FUSE's f_fsid is 0, and its daemon answers for itself. Whether it
// enforces the ACLs it gives no question tells: ntfs-3g mounted uid= and
// gid= gives the root one on 6.1 and enforces none.
constexpr FsTraits fuse = {true, true, false, SerialSource::recordedUuid, 0, askXattrs | askNtfsDaemon};

// Rows in order of their names (checked below), so each family's members
// are in that order too.
// devtmpfs and rootfs are tmpfs or ramfs underneath, and read as such. The
// bare numbers are those Debian's kernels mount that <linux/magic.h> lacks,
// as each file system's own sources define them.
constexpr FsKind kinds[] = {
    {V9FS_MAGIC, "9p", ninep, MagicUse::passed},
    {ADFS_SUPER_MAGIC, "adfs", byUuid},
    {AFFS_SUPER_MAGIC, "affs", affs},
    {AFS_FS_MAGIC, "afs", remote},
    {AAFS_MAGIC, "apparmorfs", pseudo},
    {AUTOFS_SUPER_MAGIC, "autofs", pseudo},
    {0xCA451A4E, "bcachefs", quotaLocal},
    {0x42465331, "befs", befs},
    {BINFMTFS_MAGIC, "binfmt_misc", pseudo},
    {BPF_FS_MAGIC, "bpf", pseudo},
    {BTRFS_SUPER_MAGIC, "btrfs", btrfs},
    {CEPH_SUPER_MAGIC, "ceph", remote},
    {CGROUP_SUPER_MAGIC, "cgroup", pseudo},
    {CGROUP2_SUPER_MAGIC, "cgroup2", pseudo},
    {CIFS_SUPER_MAGIC, "cifs", cifs},
    {SMB2_SUPER_MAGIC, "cifs", cifs},
    {CODA_SUPER_MAGIC, "coda", remote},
    {0x62656570, "configfs", pseudo},
    {CRAMFS_MAGIC, "cramfs", compressed},
    {DEBUGFS_MAGIC, "debugfs", pseudo},
    {DEVPTS_SUPER_MAGIC, "devpts", pseudo},
    {ECRYPTFS_SUPER_MAGIC, "ecryptfs", ecryptfs},
    {EFIVARFS_MAGIC, "efivarfs", pseudo},
    {EROFS_SUPER_MAGIC_V1, "erofs", erofs},
    {EXFAT_SUPER_MAGIC, "exfat", exfat},
    {EXT4_SUPER_MAGIC, "ext2", ext2},
    {EXT4_SUPER_MAGIC, "ext3", ext2},
    {EXT4_SUPER_MAGIC, "ext4", ext4},
    {F2FS_SUPER_MAGIC, "f2fs", f2fs},
    {FUSE_SUPER_MAGIC, "fuse", fuse},
    {FUSE_SUPER_MAGIC, "fuseblk", fuse, MagicUse::shared},
    {0x65735543, "fusectl", pseudo},
    {0x01161970, "gfs2", quotaLocal},
    {0x01161970, "gfs2meta", pseudo},
    {0x4244, "hfs", hfs},
    {0x482B, "hfsplus", hfsplus},
    {HOSTFS_SUPER_MAGIC, "hostfs", remote},
    {HPFS_SUPER_MAGIC, "hpfs", byUuid},
    {HUGETLBFS_MAGIC, "hugetlbfs", pseudo},
    {ISOFS_SUPER_MAGIC, "iso9660", iso9660},
    {JFFS2_SUPER_MAGIC, "jffs2", jffs2},
    {0x3153464A, "jfs", jfs},
    {MINIX2_SUPER_MAGIC, "minix", blockMapped},
    {MINIX2_SUPER_MAGIC2, "minix", blockMapped},
    {MINIX3_SUPER_MAGIC, "minix", blockMapped},
    {MINIX_SUPER_MAGIC, "minix", blockMapped},
    {MINIX_SUPER_MAGIC2, "minix", blockMapped},
    {0x19800202, "mqueue", pseudo},
    {MSDOS_SUPER_MAGIC, "msdos", msdos},
    {NFS_SUPER_MAGIC, "nfs", nfs},
    {NFS_SUPER_MAGIC, "nfs4", nfs},
    {0x6E667364, "nfsd", pseudo},
    {NILFS_SUPER_MAGIC, "nilfs2", nilfs2},
    {NSFS_MAGIC, "nsfs", pseudo},
    {0x5346544E, "ntfs", ntfs},
    {0x7366746E, "ntfs3", ntfs3},
    {OCFS2_SUPER_MAGIC, "ocfs2", quotaLocal},
    {0x76A9F425, "ocfs2_dlmfs", pseudo},
    {0xC2993D87, "omfs", byUuid},
    {OVERLAYFS_SUPER_MAGIC, "overlay", overlay},
    {PROC_SUPER_MAGIC, "proc", pseudo},
    {PSTOREFS_MAGIC, "pstore", pseudo},
    {0x20030528, "pvfs2", remote},
    {QNX4_SUPER_MAGIC, "qnx4", byUuid},
    {QNX6_SUPER_MAGIC, "qnx6", byUuid},
    {RAMFS_MAGIC, "ramfs", ramfs},
    {REISERFS_SUPER_MAGIC, "reiserfs", quotaLocal},
    {0x7275, "romfs", byUuid},
    {0x67596969, "rpc_pipefs", pseudo},
    {SECURITYFS_MAGIC, "securityfs", pseudo},
    {SELINUX_MAGIC, "selinuxfs", pseudo},
    {SMACK_MAGIC, "smackfs", pseudo},
    {CIFS_SUPER_MAGIC, "smb3", cifs},
    {SMB2_SUPER_MAGIC, "smb3", cifs},
    {SQUASHFS_MAGIC, "squashfs", squashfs},
    {SYSFS_MAGIC, "sysfs", pseudo},
    {TMPFS_MAGIC, "tmpfs", tmpfs},
    {TRACEFS_MAGIC, "tracefs", pseudo},
    {0x24051905, "ubifs", ubifs},
    {UDF_SUPER_MAGIC, "udf", udf},
    {0x00011954, "ufs", ufs},
    {0x19540119, "ufs", ufs},
    {0x786F4256, "vboxsf", remote},
    {MSDOS_SUPER_MAGIC, "vfat", vfat},
    {FUSE_SUPER_MAGIC, "virtiofs", virtiofs, MagicUse::shared},
    {0xA501FCF5, "vxfs", byUuid},
    {XENFS_SUPER_MAGIC, "xenfs", pseudo},
    {XFS_SUPER_MAGIC, "xfs", xfs},
    {0x2FC12FC1, "zfs", zfs},
    {ZONEFS_MAGIC, "zonefs", pseudo},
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
           a.namesInBytes == b.namesInBytes && a.serial == b.serial && a.abilities == b.abilities &&
           a.questions == b.questions && a.served == b.served && a.labelIsSource == b.labelIsSource;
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

// The row of a kernel type name, or null. A FUSE mount's subtype
// ("fuseblk.ntfs-3g") is its daemon's: the kind is the kernel's.
const FsKind *rowOfType(const char *typeName)
{
    const FsKind *row = rowNamed(typeName, 0);
    if (!row) {
        std::size_t base = 0;
        while (typeName[base] && typeName[base] != '.')
            ++base;
        if (typeName[base] == '.' && base > 0)
            row = rowNamed(typeName, base);
    }
    return row;
}

// A 9p mount's traits where its statfs gave the host volume's number: the
// host's case and name bounds, and what the host's kind can do that 9p
// passes on. Questions stay 9p's: they go to 9p's own calls.
FsTraits hostTraits(const FsTraits &own, std::uint32_t magic)
{
    FsTraits host;
    char names[256];
    magicKind(magic, names, sizeof names, host);
    FsTraits traits = own;
    traits.caseSensitive = own.caseSensitive && host.caseSensitive;
    traits.casePreserved = own.casePreserved && host.casePreserved;
    traits.namesInBytes = host.namesInBytes;
    traits.abilities = own.abilities | (host.abilities & passedThrough);
    return traits;
}

} // namespace

bool typeFitsMagic(const char *typeName, std::uint32_t magic)
{
    const FsKind *row = rowOfType(typeName);
    if (!row)
        return true;
    // The rows of one name are side by side (cifs has two numbers).
    const FsKind *first = row, *end = kinds + sizeof kinds / sizeof kinds[0];
    while (first > kinds && std::strcmp(first[-1].name, row->name) == 0)
        --first;
    for (const FsKind *kind = first; kind < end && std::strcmp(kind->name, row->name) == 0; ++kind)
        if (kind->magic == magic || kind->use == MagicUse::passed)
            return true;
    return false;
}

FsTraits traitsNamed(const char *typeName, std::uint32_t magic)
{
    // A name whose row has another magic than the volume's is another file
    // system's (ntfs3 may register as "ntfs", the name of 7.2's driver): the
    // magic's traits hold.
    const FsKind *row = rowOfType(typeName);
    if (row && row->use == MagicUse::passed && magic && magic != row->magic)
        return hostTraits(row->traits, magic);
    if (row && (!magic || typeFitsMagic(typeName, magic)))
        return row->traits;
    FsTraits traits = unknown;
    char names[256];
    if (magic)
        magicKind(magic, names, sizeof names, traits);
    return traits;
}

int magicKind(std::uint32_t magic, char *names, std::size_t capacity, FsTraits &traits)
{
    TextBuilder out(names, capacity);
    traits = unknown;
    bool known = false;
    for (const FsKind &kind : kinds) {
        if (kind.magic != magic || kind.use == MagicUse::shared)
            continue;
        out.add(known ? "/" : "").add(kind.name);
        traits.caseSensitive = traits.caseSensitive && kind.traits.caseSensitive;
        traits.casePreserved = traits.casePreserved && kind.traits.casePreserved;
        traits.namesInBytes = known ? traits.namesInBytes && kind.traits.namesInBytes
                                    : kind.traits.namesInBytes;
        // What all of them can do, and whatever any of them could answer.
        traits.abilities = known ? traits.abilities & kind.traits.abilities : kind.traits.abilities;
        traits.served = known ? traits.served && kind.traits.served : kind.traits.served;
        traits.questions = known ? traits.questions | kind.traits.questions : kind.traits.questions;
        traits.labelIsSource = known ? traits.labelIsSource && kind.traits.labelIsSource : kind.traits.labelIsSource;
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

OptionsWanted optionsWanted(std::uint32_t magic)
{
    OptionsWanted wanted = OptionsWanted::none;
    for (const FsKind &kind : kinds) {
        if (kind.magic != magic)
            continue;
        if (kind.traits.questions & (askSparseOption | askCharsetOption))
            return OptionsWanted::fromTable;
        if (kind.traits.labelIsSource)
            return OptionsWanted::withSource;
        if (kind.traits.questions & (askChecksumOptions | askCompressionOption))
            return OptionsWanted::anywhere;
        if (kind.traits.questions & askDaxOption)
            wanted = OptionsWanted::fromStatmount;
    }
    return wanted;
}

unsigned long nameLength(const FsTraits &traits, unsigned long nameMax)
{
    // NLS_MAX_CHARSET_SIZE: the widest character set's bytes a character.
    const unsigned long widestCharset = 6;
    return traits.namesInBytes ? nameMax / widestCharset : nameMax;
}

} // namespace volume
