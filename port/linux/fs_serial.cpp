// The serial ladder. A FAT volume's serial is its volume ID, and exFAT's its
// volume serial; the kernel's f_fsid for both is only the device number.
#include "fs_serial.h"

#include <linux/msdos_fs.h>
#include <sys/ioctl.h>

#include "text.h"

namespace volume {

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

std::uint32_t volumeSerial(int fd, SerialSource source, std::uint32_t fsid, DeviceRecord &record)
{
    std::uint32_t serial = fsid;
    if (source == SerialSource::fatVolumeId) {
        __u32 volumeId;
        if (ioctl(fd, FAT_IOCTL_GET_VOLUME_ID, &volumeId) == 0)
            serial = volumeId;
    } else if (source == SerialSource::uuid) {
        const RecordValue &udev = udevRecord(record).udevUuid;
        if (!(udev.result == 0 && parseVolumeSerial(udev.text, serial))) {
            const RecordValue &super = superblockRecord(record).superUuid;
            if (!(super.result == 0 && parseVolumeSerial(super.text, serial)))
                serial = fsid;
        }
    }
    return serial;
}

} // namespace volume
