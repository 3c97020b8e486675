// udev's database and sysfs, read line by line, and the device's superblock
// through libblkid.
#include "device_record.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "blkid_probe.h"
#include "text.h"

namespace volume {
namespace {

struct Properties {
    UdevProperty *properties;
    std::size_t count;
};

// Whether the length bytes at text are the key, byte for byte: a line's key
// may hold a NUL, where a string compare would stop and read on in the key.
bool sameKey(const char *text, std::size_t length, const char *key)
{
    std::size_t i = 0;
    for (; i < length; ++i) {
        if (key[i] == '\0' || key[i] != text[i])
            return false;
    }
    return key[i] == '\0';
}

bool takeProperties(char *line, std::size_t length, void *context)
{
    Properties &p = *static_cast<Properties *>(context);
    if (length < 2 || line[0] != 'E' || line[1] != ':')
        return false;
    const char *equals = static_cast<const char *>(std::memchr(line + 2, '=', length - 2));
    if (!equals)
        return false;
    const std::size_t keyLength = static_cast<std::size_t>(equals - line - 2);
    for (std::size_t i = 0; i < p.count; ++i) {
        UdevProperty &property = p.properties[i];
        // The last line of a key is its value, as udev reads its own record
        // (a later line replaces the property): so the record is read whole.
        if (!sameKey(line + 2, keyLength, property.key))
            continue;
        const std::size_t start = keyLength + 3;
        property.result = decodeHexEscapes(line + start, length - start, property.out, property.capacity);
    }
    return false;
}

bool takeDeviceName(char *line, std::size_t length, void *context)
{
    UdevProperty &lookup = *static_cast<UdevProperty *>(context);
    if (length < 8 || std::strncmp(line, "DEVNAME=", 8) != 0)
        return false;
    const char *name = line + 8;
    // A name below /dev, never above it, beside it nor /dev itself: every
    // part, the first and the last too, is there and is neither "." nor "..".
    bool safe = !std::memchr(line, '\0', length);
    for (const char *part = name; safe; ++part) {
        const std::size_t partLength = std::strcspn(part, "/");
        safe = partLength > 0 &&
               !(part[0] == '.' && (partLength == 1 || (partLength == 2 && part[1] == '.')));
        part += partLength;
        if (*part != '/')
            break;
    }
    lookup.result = safe ? TextBuilder(lookup.out, lookup.capacity).add(name).finish() : EINVAL;
    return true;
}

// PREFIX<major>:<minor>SUFFIX into path.
void devicePath(const char *prefix, unsigned major, unsigned minor, const char *suffix, char *path,
                std::size_t capacity)
{
    TextBuilder(path, capacity).add(prefix).addDecimal(major).add(":").addDecimal(minor).add(suffix).finish();
}

bool isDevice(const struct stat &st, unsigned major, unsigned minor)
{
    return S_ISBLK(st.st_mode) && st.st_rdev == makedev(major, minor);
}

// What a record's value that is not there says: the record missing, or the
// value ill-formed or too long in it, reads as none; anything else is the
// record's failure.
void keepFailure(DeviceRecord &record, int err)
{
    const bool none = err == 0 || recordMissing(err) || err == EILSEQ || err == ENAMETOOLONG ||
                      err == EOVERFLOW || err == EINVAL;
    if (!none && !record.failure)
        record.failure = err;
}

// A node that is not the device, or is gone with it, is none too.
void keepOpenFailure(DeviceRecord &record, int err)
{
    if (err != ENXIO && err != ENODEV && err != ENOMEDIUM && err != ELOOP)
        keepFailure(record, err);
}

// The node of block device major:minor, opened read-only and without
// blocking, and only if the open descriptor is that very device (a name may
// be stale, or raced). -1 where there is none.
int openDevice(DeviceRecord &record)
{
    const unsigned major = record.major, minor = record.minor;
    char node[5 + 256];
    const int err = deviceNode(major, minor, node, sizeof node);
    keepFailure(record, err);
    if (err != 0)
        return -1;
    // Opening a node can act (a FIFO's waiting writer goes on, a character
    // device may start or rewind), so the name is checked first and opened
    // only if it is the device; and checked again once open, as a name can
    // change in between. What can take its place then is only what a user
    // may make in /dev (a FIFO, a file), never a device of another's, and no
    // link is followed. (A handle opened O_PATH, which opening does not
    // affect, is opened again only through /proc, which the rescue roots
    // that reach this step often lack.)
    struct stat st;
    if (fstatat(AT_FDCWD, node, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        keepOpenFailure(record, errno);
        return -1;
    }
    if (!isDevice(st, major, minor))
        return -1;
    const int fd = open(node, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) {
        keepOpenFailure(record, errno);
        return -1;
    }
    if (fstat(fd, &st) != 0 || !isDevice(st, major, minor)) {
        close(fd);
        return -1;
    }
    return fd;
}

void none(RecordValue &value, int why)
{
    value.result = why;
    value.text[0] = '\0';
}

} // namespace

int deviceNode(unsigned major, unsigned minor, char *node, std::size_t capacity)
{
    char path[64];
    devicePath("/sys/dev/block/", major, minor, "/uevent", path, sizeof path);
    if (capacity < 6)
        return ENAMETOOLONG;
    std::memcpy(node, "/dev/", 5);
    const int err = ueventDeviceName(path, node + 5, capacity - 5);
    if (err)
        node[0] = '\0';
    return err;
}

void startRecord(DeviceRecord &record, bool haveDevice, unsigned major, unsigned minor)
{
    record.haveDevice = haveDevice;
    record.major = major;
    record.minor = minor;
    record.udevRead = record.probed = false;
    record.failure = 0;
}

const DeviceRecord &udevRecord(DeviceRecord &record)
{
    if (record.udevRead)
        return record;
    record.udevRead = true;
    none(record.udevLabel, ENOENT);
    none(record.udevUuid, ENOENT);
    if (!record.haveDevice)
        return record;
    char path[64];
    devicePath("/run/udev/data/b", record.major, record.minor, "", path, sizeof path);
    UdevProperty properties[] = {
        {"ID_FS_LABEL_ENC", record.udevLabel.text, sizeof record.udevLabel.text, ENOENT},
        {"ID_FS_UUID", record.udevUuid.text, sizeof record.udevUuid.text, ENOENT},
    };
    udevProperties(path, properties, 2);
    record.udevLabel.result = properties[0].result;
    record.udevUuid.result = properties[1].result;
    keepFailure(record, properties[0].result);
    keepFailure(record, properties[1].result);
    return record;
}

const DeviceRecord &superblockRecord(DeviceRecord &record)
{
    if (record.probed)
        return record;
    record.probed = true;
    none(record.superLabel, ENOENT);
    none(record.superUuid, ENOENT);
    const int device = record.haveDevice && !record.failure ? openDevice(record) : -1;
    if (device < 0)
        return record;
    SuperblockValue values[] = {
        {"LABEL", record.superLabel.text, sizeof record.superLabel.text, ENOENT},
        {"UUID", record.superUuid.text, sizeof record.superUuid.text, ENOENT},
    };
    superblockValues(device, values, 2);
    close(device);
    record.superLabel.result = values[0].result;
    record.superUuid.result = values[1].result;
    // (ENOSYS: no libblkid, which is none; ENOMEM: no probe.)
    if (values[0].result == ENOMEM && !record.failure)
        record.failure = ENOMEM;
    return record;
}

void udevProperties(const char *path, UdevProperty *properties, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        properties[i].result = ENOENT;
    Properties p = {properties, count};
    const int err = readLines(path, takeProperties, &p, LongLines::stop);
    for (std::size_t i = 0; i < count; ++i) {
        UdevProperty &property = properties[i];
        // A read that stopped short may have missed a later line of any key,
        // which would be its value.
        if (err)
            property.result = err;
        if (property.result && property.capacity)
            property.out[0] = '\0';
    }
}

int ueventDeviceName(const char *path, char *name, std::size_t capacity)
{
    UdevProperty lookup = {"DEVNAME", name, capacity, ENOENT};
    const int err = readLines(path, takeDeviceName, &lookup, LongLines::stop);
    const int result = err ? err : lookup.result;
    if (result && capacity)
        name[0] = '\0';
    return result;
}

} // namespace volume
