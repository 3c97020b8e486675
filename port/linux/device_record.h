// What the system knows of a mount's block device beyond the kernel's own
// answers: udev's record of it (what udev read off the device when it
// appeared) and the superblock on the device itself. Each is read at most
// once a query, and only when a ladder reaches it.
#ifndef VOLREPORT_DEVICE_RECORD_H
#define VOLREPORT_DEVICE_RECORD_H

#include <cstddef>

namespace volume {

// One value of a record: 0 with its text, or why there is none (an errno).
struct RecordValue {
    int result;
    char text[256];
};

struct DeviceRecord {
    bool haveDevice;
    unsigned major, minor;
    bool udevRead, probed;
    // 0, or the errno of a record that could not be read for want of
    // descriptors or memory, or by a failing read: no value stands for it.
    int failure;
    RecordValue udevLabel, udevUuid;   // ID_FS_LABEL_ENC, ID_FS_UUID
    RecordValue superLabel, superUuid; // libblkid's LABEL, UUID
};

// The path of block device major:minor's node, "/dev/" and the name sysfs
// gives it: 0, or why there is none (as ueventDeviceName). Whether the node
// there is that device is the caller's to check.
int deviceNode(unsigned major, unsigned minor, char *node, std::size_t capacity);

// A record of the device major:minor, nothing read yet; or of no device.
void startRecord(DeviceRecord &record, bool haveDevice, unsigned major, unsigned minor);

// udev's record of the device, read on first use.
const DeviceRecord &udevRecord(DeviceRecord &record);

// The superblock's values, probed on first use.
const DeviceRecord &superblockRecord(DeviceRecord &record);

// One property of a udev database entry (lines "E:KEY=VALUE").
struct UdevProperty {
    const char *key;
    char *out;
    std::size_t capacity;
    int result;
};

// Each property's value in the udev database entry at path, its \xNN escapes
// undone, into its out: 0; ENOENT where there is no such entry or property;
// EILSEQ where the value is not well formed (a backslash that starts no
// \xNN, a NUL byte, raw or escaped); ENAMETOOLONG where it does not fit;
// EOVERFLOW at a line longer than any entry holds; or the errno of reading
// it. out is empty after any failure.
void udevProperties(const char *path, UdevProperty *properties, std::size_t count);

// The DEVNAME of a sysfs uevent file (lines KEY=VALUE): the device's node
// relative to /dev, into name. 0; ENOENT without one; EINVAL where it would
// name a path outside /dev or /dev itself (absolute, empty, or with a "..",
// "." or empty part, a trailing slash's too);
// ENAMETOOLONG; or the errno of reading it. name is empty after any failure.
int ueventDeviceName(const char *path, char *name, std::size_t capacity);

} // namespace volume

#endif
