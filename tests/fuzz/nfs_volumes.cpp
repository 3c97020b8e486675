// The NFS client's list of volumes: any bytes as the list, asked for a device
// the input names, read without fault, and a line of the device found only
// where one of the list's lines names it so (its fourth field); and a line the
// input builds of a device and an fsid, put first, found with the serial of
// that fsid whatever lines follow it.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "nfs_volume.h"

namespace {

// Whether some line of list has "major:minor" as its fourth field, the
// fields split at runs of spaces.
bool namesDevice(const std::string &list, unsigned major, unsigned minor)
{
    const std::string device = std::to_string(major) + ":" + std::to_string(minor);
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t end = list.find('\n', at);
        if (end == std::string::npos)
            end = list.size();
        const std::string line = list.substr(at, end - at);
        at = end + 1;
        std::size_t field = 0, pos = 0;
        while (pos < line.size() && field < 4) {
            while (pos < line.size() && line[pos] == ' ')
                ++pos;
            const std::size_t start = pos;
            while (pos < line.size() && line[pos] != ' ')
                ++pos;
            if (++field == 4 && line.compare(start, pos - start, device) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

// The input: two bytes of the device's major, three of its minor, sixteen of
// an fsid, then the list.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 21)
        return 0;
    const unsigned major = data[0] << 8 | data[1];
    const unsigned minor = (data[2] << 16 | data[3] << 8 | data[4]) & 0xFFFFF;
    std::uint64_t high = 0, low = 0;
    for (int i = 0; i < 8; ++i) {
        high = high << 8 | data[5 + i];
        low = low << 8 | data[13 + i];
    }
    const std::string list(reinterpret_cast<const char *>(data) + 21, size - 21);

    std::uint32_t serial = 0;
    bool found = false;
    int result = volume::nfsVolumeSerial(fuzz::asFile(list.data(), list.size()), major, minor, serial, found);
    FUZZ_CHECK(result == 0, "a list that is a file fails to read");
    FUZZ_CHECK(!found || namesDevice(list, major, minor), "a device found that no line names");
    FUZZ_CHECK(found || serial == 0, "a serial where none was found");

    char line[128];
    std::snprintf(line, sizeof line, "v4 7f000001  801 %u:%u         %" PRIx64 ":%" PRIx64 " no\n", major, minor,
                  high, low);
    const std::string planted = line + list;
    result = volume::nfsVolumeSerial(fuzz::asFile(planted.data(), planted.size()), major, minor, serial, found);
    const std::uint64_t folded = high ^ low;
    FUZZ_CHECK(result == 0 && found && serial == static_cast<std::uint32_t>(folded ^ folded >> 32),
               "the device's line put first, not found with its fsid's serial");
    return 0;
}
