// The serial of a volume, from where its kind of file system keeps it.
#ifndef VOLREPORT_FS_SERIAL_H
#define VOLREPORT_FS_SERIAL_H

#include <cstdint>

#include "device_record.h"
#include "fs_kinds.h"

namespace volume {

// A volume serial written as udev and blkid write exFAT's ("7B37-E44D"):
// true, with its value, where text is exactly that.
bool parseVolumeSerial(const char *text, std::uint32_t &serial);

// The serial of the volume of the open directory fd: the FAT driver's volume
// ID; exFAT's serial from udev's record of the device (ID_FS_UUID), else its
// superblock (UUID); else, and for every other file system, fsid (statfs's
// f_fsid, first word). Never fails.
std::uint32_t volumeSerial(int fd, SerialSource source, std::uint32_t fsid, DeviceRecord &record);

} // namespace volume

#endif
