// The label, read top to bottom: the kernel's answer for the file system
// itself, then what udev read off the device when it appeared, then the
// superblock on the device. Only the first can fail the report; the others
// answer or say they cannot.
#include "fs_label.h"

#include <cerrno>
#include <cstring>

#include <linux/fs.h>
#include <sys/ioctl.h>

namespace volume {

static_assert(labelCapacity == FSLABEL_MAX + 1, "room for a full label and its terminator");

int kernelLabel(int fd, char *label, bool &none)
{
    // Not every file system ends the label with a NUL: f2fs copies the
    // label's bytes alone, and a long one cut at FSLABEL_MAX. The byte after
    // those is never the kernel's.
    std::memset(label, 0, labelCapacity);
    none = false;
    if (ioctl(fd, FS_IOC_GETFSLABEL, label) == 0)
        return 0;
    // ENOTTY and the like mean it has none to give (tmpfs, overlay, older
    // kernels, an emulator that does not pass the ioctl on).
    none = errno == ENOTTY || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
    label[0] = '\0';
    return none ? 0 : errno;
}

void recordedLabel(DeviceRecord &record, char *label)
{
    const RecordValue *found = &udevRecord(record).udevLabel;
    if (found->result != 0)
        found = &superblockRecord(record).superLabel;
    std::memcpy(label, found->result == 0 ? found->text : "", found->result == 0 ? sizeof found->text : 1);
}

} // namespace volume
