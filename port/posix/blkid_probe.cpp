// One probe of a device's superblock, whichever way libblkid was reached.
#include "blkid_probe.h"

#include <cerrno>
#include <cstring>

namespace volume {
namespace {

// blkid.h's flags for the superblock chain.
const int superblockLabel = 1 << 1;
const int superblockUuid = 1 << 3;
const int superblockType = 1 << 5;

} // namespace

int superblockValue(int deviceFd, const char *name, char *out, std::size_t capacity)
{
    if (capacity)
        out[0] = '\0';
    Blkid blkid;
    if (!bindBlkid(blkid))
        return ENOSYS;
    void *probe = blkid.newProbe();
    if (!probe)
        return ENOMEM;
    int result = ENOENT;
    const char *value = nullptr;
    std::size_t length = 0;
    // A probe that finds two file systems (a stale signature) is no answer.
    if (blkid.setDevice(probe, deviceFd, 0, 0) == 0 && blkid.enablePartitions(probe, 0) == 0 &&
        blkid.enableSuperblocks(probe, 1) == 0 &&
        blkid.setSuperblocksFlags(probe, superblockLabel | superblockUuid | superblockType) == 0 &&
        blkid.doSafeprobe(probe) == 0 && blkid.lookupValue(probe, name, &value, &length) == 0 &&
        value) {
        // The length counts the terminating NUL.
        const std::size_t bytes = length && value[length - 1] == '\0' ? length - 1 : length;
        if (std::memchr(value, '\0', bytes))
            result = EILSEQ;
        else if (bytes + 1 > capacity)
            result = ENAMETOOLONG;
        else {
            std::memcpy(out, value, bytes);
            out[bytes] = '\0';
            result = 0;
        }
    }
    blkid.freeProbe(probe);
    return result;
}

} // namespace volume
