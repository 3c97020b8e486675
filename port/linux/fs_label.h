// The label of the file system that holds a directory, by the first of
// several sources that answers.
#ifndef VOLREPORT_FS_LABEL_H
#define VOLREPORT_FS_LABEL_H

#include <cstddef>

#include "device_record.h"

namespace volume {

// Room for a label the kernel gives whole: FS_IOC_GETFSLABEL fills up to
// FSLABEL_MAX (256) bytes, and need not end them with a NUL.
const std::size_t labelCapacity = 256 + 1;

// The file system's own label, from the kernel's label ioctl on the open
// directory fd, into label (labelCapacity bytes): 0, with none set where the
// file system or kernel has none to give (label empty); or the ioctl's errno
// where it refuses (EACCES, EPERM) or the device fails.
int kernelLabel(int fd, char *label, bool &none);

// Where the kernel gave none: udev's record of the device (ID_FS_LABEL_ENC,
// what lsblk shows first), else the superblock on the device, where this
// process can open it, else empty. A record there but not read leaves its
// errno in record.failure.
void recordedLabel(DeviceRecord &record, char *label);

} // namespace volume

#endif
