// The label of the file system that holds a directory, and the serial of the
// one whose kernel has none of its own (exFAT), by the first of several
// sources that answers.
#ifndef VOLREPORT_FS_LABEL_H
#define VOLREPORT_FS_LABEL_H

#include <cstddef>
#include <cstdint>

namespace volume {

// The value of the property key in the udev database entry at path (lines
// "E:KEY=VALUE"), its \xNN escapes undone, into out: 0; ENOENT where there is
// no such entry or property; EILSEQ where the value is not well formed (a
// backslash that starts no \xNN, a NUL byte, raw or escaped); ENAMETOOLONG
// where it does not fit; EOVERFLOW at a line longer than any entry holds; or
// the errno of reading it. out is empty after any failure.
int udevProperty(const char *path, const char *key, char *out, std::size_t capacity);

// The DEVNAME of a sysfs uevent file (lines KEY=VALUE): the device's node
// relative to /dev, into name. 0; ENOENT without one; EINVAL where it would
// name a path outside /dev (absolute, empty, or with a ".." or empty part);
// ENAMETOOLONG; or the errno of reading it. name is empty after any failure.
int ueventDeviceName(const char *path, char *name, std::size_t capacity);

// A volume serial written as udev and blkid write exFAT's ("7B37-E44D"):
// true, with its value, where text is exactly that.
bool parseVolumeSerial(const char *text, std::uint32_t &serial);

// The label of the file system of the open directory fd: the kernel's label
// ioctl; where the file system or kernel has none, udev's record of the
// mount's device (ID_FS_LABEL_ENC); else the superblock on the device, where
// this process can open it; else empty. capacity is at least FSLABEL_MAX. 0,
// or the errno of the ioctl where it refuses (EACCES, EPERM) or the device
// fails.
int fileSystemLabel(int fd, char *label, std::size_t capacity);

// exFAT's volume serial, for the mount that holds the open directory fd, from
// udev's record of its device (ID_FS_UUID), else its superblock (UUID). 0, or
// an errno.
int exfatSerial(int fd, std::uint32_t &serial);

} // namespace volume

#endif
