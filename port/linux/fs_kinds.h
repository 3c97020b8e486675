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
};

struct FsTraits {
    bool caseSensitive; // a lookup finds a name only in the case it was made with
    bool casePreserved; // a name keeps the case it was made with
    bool namesInBytes;  // f_namemax bounds a name in bytes of the widest character set
    SerialSource serial;
};

// The traits of the file system of this kernel type name ("ext4",
// "fuse.sshfs"): its row's, or those of most file systems where it has none.
FsTraits traitsNamed(const char *typeName);

// The name the kernel gives the file systems of this magic number (statfs's
// f_type): one name, or several joined by "/" where they share it
// ("ext2/ext3/ext4"), or "0x" and eight hexadecimal digits where none is
// known; traits holds only what all of them have. 0, or ENAMETOOLONG.
int magicKind(std::uint32_t magic, char *names, std::size_t capacity, FsTraits &traits);

// The greatest number of characters in one component of a name, from
// statfs's f_namelen.
unsigned long nameLength(const FsTraits &traits, unsigned long nameMax);

} // namespace volume

#endif
