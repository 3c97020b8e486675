// The serial of a volume, from where its kind of file system keeps it.
#ifndef VOLREPORT_FS_SERIAL_H
#define VOLREPORT_FS_SERIAL_H

#include <cstddef>
#include <cstdint>

#include "device_record.h"
#include "fs_kinds.h"

namespace volume {

// A volume's UUID as 32 bits. Sixteen bytes fold as ext4 folds its UUID into
// f_fsid (little-endian words 0 and 2, xor'ed), so an ext4 volume keeps the
// serial it has always had; any other count (FAT's and exFAT's 4, NTFS's 8)
// gives the low 32 bits of the bytes read as one number, first byte highest,
// as their UUID is written.
std::uint32_t foldUuid(const unsigned char *bytes, std::size_t count);

// The same of a UUID as udev and blkid write it: its hexadecimal digits, in
// pairs, the dashes between them ignored ("7B37-E44D", "0123456789ABCDEF",
// "6f1c2a4e-8d3b-4c55-9a0e-2b7d1f0c9e11"). False, serial untouched, where text
// is anything else: no digit, an odd count of them, more than 16 bytes, or
// another character.
bool uuidSerial(const char *text, std::uint32_t &serial);

// The serial of the volume of the open directory fd, by the ladder its kind
// names: the FAT driver's volume ID; the kernel's UUID of the volume
// (FS_IOC_GETFSUUID); udev's record of the device (ID_FS_UUID); libblkid's
// reading of the superblock (UUID); 0 where none of its rungs answers, never
// the device's number. fsid (statfs's f_fsid, first word) where the kind's
// f_fsid is the volume's own; an NFS volume's from its server's fsid
// (nfs_volume.h), 0 where the list is not there. A record there but not read leaves its errno
// in record.failure.
std::uint32_t volumeSerial(int fd, SerialSource source, std::uint32_t fsid, DeviceRecord &record);

} // namespace volume

#endif
