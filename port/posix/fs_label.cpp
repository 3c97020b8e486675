// The label, read top to bottom: the kernel's answer for the file system
// itself, then what udev read off the device when it appeared, then the
// superblock on the device. Only the first can fail the report; the others
// answer or say they cannot.
#include "fs_label.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "blkid_probe.h"

#include "line_reader.h"
#include "mountinfo.h"

namespace volume {
namespace {

struct Lookup {
    const char *key;
    std::size_t keyLength;
    char *out;
    std::size_t capacity;
    int result;
};

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Undoes udev's escapes: every byte it thought unsafe is \xNN, the rest raw.
int decodeUdevValue(const char *value, std::size_t length, char *out, std::size_t capacity)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < length; ++i) {
        int byte = static_cast<unsigned char>(value[i]);
        if (byte == '\\') {
            if (i + 3 >= length || value[i + 1] != 'x')
                return EILSEQ;
            const int high = hexDigit(value[i + 2]), low = hexDigit(value[i + 3]);
            if (high < 0 || low < 0)
                return EILSEQ;
            byte = high << 4 | low;
            i += 3;
        }
        if (byte == 0)
            return EILSEQ;
        if (count + 1 >= capacity)
            return ENAMETOOLONG;
        out[count++] = static_cast<char>(byte);
    }
    if (capacity == 0)
        return ENAMETOOLONG;
    out[count] = '\0';
    return 0;
}

bool takeProperty(char *line, std::size_t length, void *context)
{
    Lookup &lookup = *static_cast<Lookup *>(context);
    if (length < 2 + lookup.keyLength + 1 || line[0] != 'E' || line[1] != ':' ||
        std::strncmp(line + 2, lookup.key, lookup.keyLength) != 0 ||
        line[2 + lookup.keyLength] != '=')
        return false;
    const std::size_t start = 2 + lookup.keyLength + 1;
    lookup.result = decodeUdevValue(line + start, length - start, lookup.out, lookup.capacity);
    return true;
}

// One KEY=VALUE lookup in a file: take's answer, or the reader's error; the
// output is empty after any failure.
int lookUp(const char *path, bool (*take)(char *, std::size_t, void *), Lookup &lookup)
{
    const int err = readLines(path, take, &lookup);
    const int result = err ? err : lookup.result;
    if (result && lookup.capacity)
        lookup.out[0] = '\0';
    return result;
}

char *appendNumber(char *p, unsigned value)
{
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    while (count)
        *p++ = digits[--count];
    return p;
}

// PREFIX<major>:<minor>SUFFIX into path, which holds 64 bytes.
void devicePath(const char *prefix, unsigned major, unsigned minor, const char *suffix, char *path)
{
    char *p = path;
    while (*prefix)
        *p++ = *prefix++;
    p = appendNumber(p, major);
    *p++ = ':';
    p = appendNumber(p, minor);
    while (*suffix)
        *p++ = *suffix++;
    *p = '\0';
}

bool takeDeviceName(char *line, std::size_t length, void *context)
{
    Lookup &lookup = *static_cast<Lookup *>(context);
    if (length < 8 || std::strncmp(line, "DEVNAME=", 8) != 0)
        return false;
    const char *name = line + 8;
    // A name below /dev, never above it nor beside it.
    bool safe = name[0] != '\0' && name[0] != '/' && !std::memchr(line, '\0', length);
    for (const char *part = name; safe && *part;) {
        const std::size_t partLength = std::strcspn(part, "/");
        safe = partLength > 0 && !(partLength == 2 && part[0] == '.' && part[1] == '.');
        part += partLength;
        if (*part == '/')
            ++part;
    }
    if (!safe)
        lookup.result = EINVAL;
    else if (length - 8 + 1 > lookup.capacity)
        lookup.result = ENAMETOOLONG;
    else {
        std::memcpy(lookup.out, name, length - 8 + 1);
        lookup.result = 0;
    }
    return true;
}

// The node of block device major:minor, opened read-only and without
// blocking, and only if the open descriptor is that very device (a name may
// be stale, or raced). -1 where there is none.
int openDevice(unsigned major, unsigned minor)
{
    char path[64];
    devicePath("/sys/dev/block/", major, minor, "/uevent", path);
    char node[5 + 256] = "/dev/";
    if (ueventDeviceName(path, node + 5, sizeof node - 5) != 0)
        return -1;
    const int fd = open(node, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != makedev(major, minor)) {
        close(fd);
        return -1;
    }
    return fd;
}

// The device that holds the mount of fd. Its files carry the mount's device
// number (an anonymous one on btrfs, tmpfs and overlay, which finds nothing).
bool mountDevice(int fd, unsigned &major, unsigned &minor)
{
    unsigned long long mountId = 0;
    major = minor = 0;
    return mountKey(fd, mountId, major, minor) == 0;
}

// Rung 2: what udev read off the device when it appeared.
int udevValue(unsigned major, unsigned minor, const char *key, char *out, std::size_t capacity)
{
    char path[64];
    devicePath("/run/udev/data/b", major, minor, "", path);
    return udevProperty(path, key, out, capacity);
}

// Rung 3: the superblock itself, where this process may open the device.
int superblock(unsigned major, unsigned minor, const char *name, char *out, std::size_t capacity)
{
    const int device = openDevice(major, minor);
    if (device < 0) {
        out[0] = '\0';
        return ENOENT;
    }
    const int result = superblockValue(device, name, out, capacity);
    close(device);
    return result;
}

// Rung 1: the file system's own answer. ENOTTY and the like mean it has none
// to give (tmpfs, overlay, older kernels, an emulator that does not pass the
// ioctl on); anything else is the ioctl's refusal or the device's failure.
int ioctlLabel(int fd, char *label, bool &none)
{
    none = false;
    if (ioctl(fd, FS_IOC_GETFSLABEL, label) == 0)
        return 0;
    none = errno == ENOTTY || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
    label[0] = '\0';
    return none ? 0 : errno;
}

} // namespace

int udevProperty(const char *path, const char *key, char *out, std::size_t capacity)
{
    // strcspn, not strlen: the program imports it already, and each import
    // is bound at every start. A key holds no "=".
    Lookup lookup = {key, std::strcspn(key, "="), out, capacity, ENOENT};
    return lookUp(path, takeProperty, lookup);
}

bool parseVolumeSerial(const char *text, std::uint32_t &serial)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 9; ++i) {
        if (i == 4) {
            if (text[i] != '-')
                return false;
            continue;
        }
        const int digit = hexDigit(text[i]);
        if (digit < 0)
            return false;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    if (text[9] != '\0')
        return false;
    serial = value;
    return true;
}

int ueventDeviceName(const char *path, char *name, std::size_t capacity)
{
    Lookup lookup = {"DEVNAME", 7, name, capacity, ENOENT};
    return lookUp(path, takeDeviceName, lookup);
}

int fileSystemLabel(int fd, char *label, std::size_t capacity)
{
    bool none;
    const int err = ioctlLabel(fd, label, none);
    if (!none)
        return err;
    // Where the kernel gives none: udev's reading of the device (what lsblk
    // shows first), then the superblock. Their failures leave it empty.
    unsigned major, minor;
    if (mountDevice(fd, major, minor) && udevValue(major, minor, "ID_FS_LABEL_ENC", label, capacity) != 0)
        superblock(major, minor, "LABEL", label, capacity);
    return 0;
}

int exfatSerial(int fd, std::uint32_t &serial)
{
    char uuid[64];
    unsigned major, minor;
    if (!mountDevice(fd, major, minor))
        return ENODEV;
    if (udevValue(major, minor, "ID_FS_UUID", uuid, sizeof uuid) == 0 && parseVolumeSerial(uuid, serial))
        return 0;
    if (superblock(major, minor, "UUID", uuid, sizeof uuid) == 0 && parseVolumeSerial(uuid, serial))
        return 0;
    return ENOENT;
}

} // namespace volume
