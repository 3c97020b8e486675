// What each kind of file system is, as the kernel names and numbers it and as
// the report describes it: one row a kernel name, so a new file system is one
// row.
#ifndef VOLREPORT_FS_KINDS_H
#define VOLREPORT_FS_KINDS_H

#include <cstddef>
#include <cstdint>

namespace volume {

// Where a volume's serial comes from.
// Where f_fsid is only the device's number (or 0, as on FUSE), it is never
// the serial: two volumes on one loop device would share it, and one volume
// would change it with its device.
enum class SerialSource {
    fsid,         // statfs's f_fsid, low word
    fatVolumeId,  // the FAT driver's volume-ID ioctl, else the recorded UUID
    uuid,         // the kernel's UUID of the volume, else the recorded one
    recordedUuid, // udev's or libblkid's UUID alone: the kernel has none to give
    nfsVolume,    // the server's fsid of the export, from the client's list of volumes
};

// What a volume can do. The kind's row gives some whatever the volume; the
// rest only the volume itself can answer.
enum Ability : std::uint32_t {
    unicodeNames = 1U << 0,      // names kept on disk in Unicode (UTF-16)
    sparseFiles = 1U << 1,       // a file's unwritten ranges take no room
    hardLinks = 1U << 2,         // a file may have several names
    posixUnlinkRename = 1U << 3, // an open file unlinked or replaced leaves no name behind
    fileCompression = 1U << 4,   // a file may be kept compressed
    volumeCompressed = 1U << 5,  // every file is kept compressed
    blockSharing = 1U << 6,      // files may share blocks (reflinks)
    dataChecksums = 1U << 7,     // file data carries checksums, checked on read
    acls = 1U << 8,              // POSIX ACLs kept with each file
    extendedAttributes = 1U << 9,
    fileHandles = 1U << 10,      // a file can be named by a handle and opened by it
    encryption = 1U << 11,       // fscrypt: a directory can be encrypted
    quotas = 1U << 12,           // a quota is enforced
    dax = 1U << 13,              // file data mapped from the device, no page cache
    caseFolded = 1U << 14,       // the root finds names whatever their case
    readOnlyRoot = 1U << 15,     // the root's tree refuses writes, its volume mounted writable or not
    namesLowered = 1U << 16,     // names are listed in lower case, whatever case they were made in
};

// The questions a volume of the kind is asked, each where it can matter.
enum Question : std::uint32_t {
    askAcls = 1U << 0,       // the root's ACL xattr
    // A name of the root looked up in another case: the same file found
    // means names are found whatever their case, on any volume.
    askCaseLookup = 1U << 1,
    askXattrs = 1U << 2,     // a user xattr of the root
    askFileHandles = 1U << 3,
    askEncryption = 1U << 4, // the root's fscrypt policy
    askQuotas = 1U << 5,     // the quota state (quotactl_fd)
    askXfsGeometry = 1U << 6, // XFS's geometry: reflinks, ASCII names found whatever their case
    askCaseFold = 1U << 7,   // the root's inode flags
    askNtfsDaemon = 1U << 8, // whether a FUSE daemon is ntfs-3g, which names no subtype
    // The file system's own mount options: btrfs checksums data, and
    // compresses it, unless "nodatasum" or "nodatacow"; ntfs3 makes files
    // sparse only with "sparse"; f2fs shows "compress_algorithm=" where made
    // for compression.
    askChecksumOptions = 1U << 9,
    askSparseOption = 1U << 10, // from the mount table alone
    askCompressionOption = 1U << 11,
    // DAX for every file ("dax", "dax=always"), taken only where statmount
    // gives the options with the type: the mount table is not read for it.
    askDaxOption = 1U << 12,
    // jfs keeps names in UTF-16, but writes each byte of a name as one unit
    // unless mounted "iocharset=utf8" (from the mount table alone).
    askCharsetOption = 1U << 13,
    askSubvolumeFlags = 1U << 14, // whether the root's btrfs subvolume is read-only
    // virtiofs: the serial is the mount's tag (share_tag), the export's
    // name, which the kernel matched to its device.
    askShareTag = 1U << 16,
    // ZFS's own: the dataset's compression and checksum properties and its
    // pool's block cloning, through /dev/zfs, and its case from the mount's
    // options. The dataset is named by the mount's source.
    askZfsProperties = 1U << 17,
    // An SMB share's label and attributes, asked of its server (smb_share.h).
    askShare = 1U << 31,
};

// How a kind's options are sought: not at all; from statmount's reply
// alone; from the mount table too where statmount gives none; or from the
// mount table alone, where asking statmount for them is not safe (6.12's
// ntfs3 dereferences the missing file of statmount's seq_file and oopses).
// withSource: as anywhere, and the mount's source too (a ZFS dataset's name).
enum class OptionsWanted { none, fromStatmount, anywhere, fromTable, withSource };

// What ntfs-3g can do, once a FUSE mount is known to be served by it (it
// keeps an open file unlinked under a hidden name).
constexpr std::uint32_t ntfs3gAbilities = unicodeNames | sparseFiles | hardLinks | fileCompression;

struct FsTraits {
    bool caseSensitive; // a lookup finds a name only in the case it was made with
    bool casePreserved; // a name keeps the case it was made with
    bool namesInBytes;  // f_namemax bounds a name in bytes of the widest character set
    SerialSource serial;
    std::uint32_t abilities; // Ability bits the kind has whatever the volume
    std::uint32_t questions; // Question bits
    bool served = false; // served from elsewhere: its I/O errors are the network's or its server's
    bool labelIsSource = false; // the label is the mount's source (a ZFS dataset's name)
};

// The traits of the file system of this kernel type name ("ext4",
// "fuse.sshfs"): its row's; where it has none ("rootfs", "devtmpfs"), those
// all kinds of this magic number have (statfs's f_type; 0 for none), else
// those of a kind of no row. 9p, whose statfs gives the host volume's
// number, adds what the host's kind decides and 9p passes through.
FsTraits traitsNamed(const char *typeName, std::uint32_t magic = 0);

// Whether a mount named this type (by a mount table, which anyone may write
// in a chroot) could have this magic number (statfs's f_type): its row's, or
// any where it has no row or its statfs gives the server's.
bool typeFitsMagic(const char *typeName, std::uint32_t magic);

// The name the kernel gives the file systems of this magic number (statfs's
// f_type): one name, or several joined by "/" where they share it
// ("ext2/ext3/ext4"), or "0x" and eight hexadecimal digits where none is
// known; traits holds only what all of them have. 0, or ENAMETOOLONG.
int magicKind(std::uint32_t magic, char *names, std::size_t capacity, FsTraits &traits);

// How a file system of this magic number seeks its mount options.
OptionsWanted optionsWanted(std::uint32_t magic);

// The greatest number of characters in one component of a name, from
// statfs's f_namelen.
unsigned long nameLength(const FsTraits &traits, unsigned long nameMax);

} // namespace volume

#endif
