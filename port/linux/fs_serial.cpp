// The serial ladder. A FAT volume's serial is its volume ID, exFAT's and
// NTFS's their volume serial, and every other volume's, where f_fsid is only
// its device's number, its UUID: each identifies the volume whatever device
// it is on.
#include "fs_serial.h"

#include <linux/msdos_fs.h>
#include <linux/types.h>
#include <asm/ioctl.h>
#include <sys/ioctl.h>

#include "nfs_volume.h"
#include "text.h"

namespace volume {
namespace {

// FS_IOC_GETFSUUID (Linux 6.10 and later), which older headers lack.
struct KernelUuid {
    __u8 length;
    __u8 bytes[16];
};
const unsigned long getFsUuid = _IOR(0x15, 0, KernelUuid);

const std::size_t uuidBytes = sizeof(KernelUuid{}.bytes);

// False, after keeping errno in record.failure where the call failed for
// the volume itself (volumeFailed): no value stands for it.
bool noted(bool answered, DeviceRecord &record)
{
    if (!answered && !record.failure && volumeFailed(errno))
        record.failure = errno;
    return answered;
}

bool fatVolumeId(int fd, std::uint32_t &serial, DeviceRecord &record)
{
    __u32 volumeId;
    if (!noted(ioctl(fd, FAT_IOCTL_GET_VOLUME_ID, &volumeId) == 0, record))
        return false;
    serial = volumeId;
    return true;
}

bool kernelUuid(int fd, std::uint32_t &serial, DeviceRecord &record)
{
    KernelUuid uuid = {};
    if (!noted(ioctl(fd, getFsUuid, &uuid) == 0, record) || uuid.length == 0 || uuid.length > uuidBytes)
        return false;
    serial = foldUuid(uuid.bytes, uuid.length);
    return true;
}

bool recordedUuid(DeviceRecord &record, std::uint32_t &serial)
{
    const RecordValue &udev = udevRecord(record).udevUuid;
    if (udev.result == 0 && uuidSerial(udev.text, serial))
        return true;
    const RecordValue &super = superblockRecord(record).superUuid;
    return super.result == 0 && uuidSerial(super.text, serial);
}

} // namespace

std::uint32_t foldUuid(const unsigned char *bytes, std::size_t count)
{
    std::uint32_t value = 0;
    if (count == uuidBytes) {
        for (int i = 3; i >= 0; --i)
            value = value << 8 | static_cast<std::uint32_t>(bytes[i] ^ bytes[8 + i]);
        return value;
    }
    for (std::size_t i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

bool uuidSerial(const char *text, std::uint32_t &serial)
{
    unsigned char bytes[uuidBytes];
    std::size_t digits = 0;
    for (; *text; ++text) {
        if (*text == '-')
            continue;
        const int digit = hexDigit(*text);
        if (digit < 0 || digits == 2 * uuidBytes)
            return false;
        if (digits % 2 == 0)
            bytes[digits / 2] = static_cast<unsigned char>(digit << 4);
        else
            bytes[digits / 2] = static_cast<unsigned char>(bytes[digits / 2] | digit);
        ++digits;
    }
    if (digits == 0 || digits % 2 != 0)
        return false;
    serial = foldUuid(bytes, digits / 2);
    return true;
}

std::uint32_t volumeSerial(int fd, SerialSource source, std::uint32_t fsid, DeviceRecord &record)
{
    std::uint32_t serial = 0;
    switch (source) {
    case SerialSource::fsid:
        return fsid;
    case SerialSource::fatVolumeId:
        // The kernel's UUID of a FAT volume is its ID's bytes, lowest first:
        // the ioctl gives the ID itself.
        if (fatVolumeId(fd, serial, record) || (!record.failure && recordedUuid(record, serial)))
            return serial;
        return 0;
    case SerialSource::uuid:
        if (kernelUuid(fd, serial, record) || (!record.failure && recordedUuid(record, serial)))
            return serial;
        return 0;
    case SerialSource::recordedUuid:
        if (recordedUuid(record, serial))
            return serial;
        return 0;
    case SerialSource::nfsVolume: {
        bool found;
        const int err = record.haveDevice ? nfsVolumeSerial(nfsVolumesPath, record.major, record.minor, serial, found) : 0;
        if (err && !record.failure)
            record.failure = err;
        return err ? 0 : serial;
    }
    }
    return 0;
}

} // namespace volume
