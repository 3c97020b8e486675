// One probe of a device's superblock, whichever way libblkid was reached.
#include "blkid_probe.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace volume {
namespace {

// blkid.h's flags for the superblock chain.
const int superblockLabel = 1 << 1;
const int superblockUuid = 1 << 3;
const int superblockType = 1 << 5;

// The length counts the terminating NUL.
int copyValue(const char *value, std::size_t length, char *out, std::size_t capacity)
{
    const std::size_t bytes = length && value[length - 1] == '\0' ? length - 1 : length;
    if (std::memchr(value, '\0', bytes))
        return EILSEQ;
    if (bytes + 1 > capacity)
        return ENAMETOOLONG;
    std::memcpy(out, value, bytes);
    out[bytes] = '\0';
    return 0;
}

// libblkid reads LIBBLKID_DEBUG at its first call and then writes its trace
// to standard error; the program reads no environment and writes nothing but
// its report, so the library is given none while it is called.
class NoEnvironment {
public:
    NoEnvironment() : saved_(environ) { environ = none_; }
    ~NoEnvironment() { environ = saved_; }
    NoEnvironment(const NoEnvironment &) = delete;
    NoEnvironment &operator=(const NoEnvironment &) = delete;

private:
    char **saved_;
    char *none_[1] = {nullptr};
};

} // namespace

void superblockValues(int deviceFd, SuperblockValue *values, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        values[i].result = ENOENT;
        if (values[i].capacity)
            values[i].out[0] = '\0';
    }
    const NoEnvironment noEnvironment;
    Blkid blkid;
    void *probe = nullptr;
    const int failure = !bindBlkid(blkid) ? ENOSYS : !(probe = blkid.newProbe()) ? ENOMEM : 0;
    if (failure) {
        for (std::size_t i = 0; i < count; ++i)
            values[i].result = failure;
        return;
    }
    // A probe that finds two file systems (a stale signature) is no answer.
    if (blkid.setDevice(probe, deviceFd, 0, 0) == 0 && blkid.enablePartitions(probe, 0) == 0 &&
        blkid.enableSuperblocks(probe, 1) == 0 &&
        blkid.setSuperblocksFlags(probe, superblockLabel | superblockUuid | superblockType) == 0 &&
        blkid.doSafeprobe(probe) == 0) {
        for (std::size_t i = 0; i < count; ++i) {
            SuperblockValue &v = values[i];
            const char *value = nullptr;
            std::size_t length = 0;
            if (blkid.lookupValue(probe, v.name, &value, &length) == 0 && value)
                v.result = copyValue(value, length, v.out, v.capacity);
            if (v.result && v.capacity)
                v.out[0] = '\0';
        }
    }
    blkid.freeProbe(probe);
}

} // namespace volume
