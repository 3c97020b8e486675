// The label, read top to bottom: the kernel's answer for the file system
// itself, then what udev read off the device when it appeared. Only the first
// can fail the report; the others answer or say they cannot.
#include "fs_label.h"

#include <cerrno>
#include <cstring>

#include <linux/fs.h>
#include <sys/ioctl.h>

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

// udev's record of a block device: /run/udev/data/b<major>:<minor>.
void udevEntryPath(unsigned major, unsigned minor, char *path)
{
    static const char prefix[] = "/run/udev/data/b";
    std::memcpy(path, prefix, sizeof prefix - 1);
    char *p = path + sizeof prefix - 1;
    const unsigned numbers[] = {major, minor};
    for (int n = 0; n < 2; ++n) {
        char digits[10];
        int count = 0;
        unsigned value = numbers[n];
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value);
        while (count)
            *p++ = digits[--count];
        *p++ = n == 0 ? ':' : '\0';
    }
}

// The property for the device of the mount holding fd.
int deviceProperty(int fd, const char *key, char *out, std::size_t capacity)
{
    unsigned long long mountId = 0;
    unsigned major = 0, minor = 0;
    const int err = mountKey(fd, mountId, major, minor);
    if (err)
        return err;
    char path[48];
    udevEntryPath(major, minor, path);
    return udevProperty(path, key, out, capacity);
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
    const int err = readLines(path, takeProperty, &lookup);
    const int result = err ? err : lookup.result;
    if (result && capacity)
        out[0] = '\0';
    return result;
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

int fileSystemLabel(int fd, char *label, std::size_t capacity)
{
    bool none;
    const int err = ioctlLabel(fd, label, none);
    if (!none)
        return err;
    // udev's reading of the device, where the kernel gives none: what lsblk
    // shows first. Its failure leaves the label empty.
    deviceProperty(fd, "ID_FS_LABEL_ENC", label, capacity);
    return 0;
}

int exfatSerial(int fd, std::uint32_t &serial)
{
    char uuid[64];
    const int err = deviceProperty(fd, "ID_FS_UUID", uuid, sizeof uuid);
    if (err)
        return err;
    return parseVolumeSerial(uuid, serial) ? 0 : EILSEQ;
}

} // namespace volume
