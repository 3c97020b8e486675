// A ZFS dataset's properties and its pool's features, asked of /dev/zfs as
// the driver's own tools ask them, with no library of theirs: the two calls
// read only what any user may (the device is 0666), and their replies are
// packed nvlists, read here in place.
#include "zfs_properties.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "fs_kinds.h"
#include "text.h"

namespace volume {
namespace {

// nvpair data types.
const std::uint32_t nvUint64 = 8, nvList = 19, nvListArray = 20;
const std::size_t pairHeader = 16; // size, name's size, reserved, elements, type
const std::size_t listHeader = 8;  // version, flags (an embedded list's are in its pair)
const std::size_t maxDepth = 8;

template <typename T> T readAt(const unsigned char *bytes, std::size_t offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

struct Pair {
    std::size_t at, size, nameSize;
    std::uint32_t elements, type;
};

// The pair at offset, or false at the list's end (a size of 0) or where it
// runs past the bytes.
bool readPair(const unsigned char *bytes, std::size_t size, std::size_t at, Pair &pair, bool &end)
{
    end = false;
    if (size - at < 4)
        return false;
    const std::int32_t pairSize = readAt<std::int32_t>(bytes, at);
    if (pairSize == 0) {
        end = true;
        return true;
    }
    if (pairSize < 0 || static_cast<std::size_t>(pairSize) < pairHeader ||
        static_cast<std::size_t>(pairSize) > size - at)
        return false;
    pair.at = at;
    pair.size = static_cast<std::size_t>(pairSize);
    pair.nameSize = static_cast<std::size_t>(readAt<std::int16_t>(bytes, at + 4));
    pair.elements = readAt<std::uint32_t>(bytes, at + 8);
    pair.type = readAt<std::uint32_t>(bytes, at + 12);
    return pair.nameSize > 0 && pair.nameSize <= pair.size - pairHeader &&
           bytes[at + pairHeader + pair.nameSize - 1] == '\0';
}

// Where a pair's value starts: past its header and name, on 8 bytes.
std::size_t valueAt(const Pair &pair)
{
    return pair.at + ((pairHeader + pair.nameSize + 7) & ~std::size_t{7});
}

// Moves at past the list that starts there (its pairs, theirs nested, its
// end): false where the bytes are no such list.
bool skipList(const unsigned char *bytes, std::size_t size, std::size_t &at, std::size_t depth)
{
    if (depth > maxDepth)
        return false;
    for (;;) {
        Pair pair;
        bool end;
        if (!readPair(bytes, size, at, pair, end))
            return false;
        if (end) {
            at += 4;
            return true;
        }
        at += pair.size;
        // A list's pairs follow its own pair, each of an array's in turn.
        const std::uint32_t nested = pair.type == nvList ? 1 : pair.type == nvListArray ? pair.elements : 0;
        for (std::uint32_t n = 0; n < nested; ++n)
            if (!skipList(bytes, size, at, depth + 1))
                return false;
    }
}

// The pair named name in the list that starts at at, with at moved to what
// follows it (its nested lists, where it has them): 0, ENOENT or EINVAL.
int findInList(const unsigned char *bytes, std::size_t size, std::size_t &at, const char *name, Pair &found,
               std::size_t depth)
{
    for (;;) {
        Pair pair;
        bool end;
        if (!readPair(bytes, size, at, pair, end))
            return EINVAL;
        if (end)
            return ENOENT;
        at += pair.size;
        // (The name ends in its first NUL: readPair saw one at its end.)
        if (std::strcmp(reinterpret_cast<const char *>(bytes + pair.at + pairHeader), name) == 0) {
            found = pair;
            return 0;
        }
        const std::uint32_t nested = pair.type == nvList ? 1 : pair.type == nvListArray ? pair.elements : 0;
        for (std::uint32_t n = 0; n < nested; ++n)
            if (!skipList(bytes, size, at, depth + 1))
                return EINVAL;
    }
}

// /dev/zfs's legacy calls: ('Z' << 8) and their number.
const unsigned long zfsPoolStats = 0x5A05;
const unsigned long zfsObjsetStats = 0x5A12;
const unsigned long zfsObjsetZplProps = 0x5A13;
// The head of the driver's command, which has kept these places since its
// first Linux releases; the driver reads and writes its whole command, which
// has grown to about 14 KiB, so the room given is larger.
const std::size_t commandRoom = 32 << 10;
const std::size_t nameRoom = 4096;
const std::size_t nvlistDstOffset = 4112, nvlistDstSizeOffset = 4120;
const std::size_t replyRoom = 64 << 10;

// The packed nvlist a call gives for name: its size, or 0.
std::size_t askDriver(int device, unsigned long call, const char *name, unsigned char *reply)
{
    alignas(8) static unsigned char command[commandRoom];
    std::memset(command, 0, sizeof command);
    if (TextBuilder(reinterpret_cast<char *>(command), nameRoom).add(name).finish() != 0)
        return 0;
    const std::uint64_t where = reinterpret_cast<std::uintptr_t>(reply), room = replyRoom;
    std::memcpy(command + nvlistDstOffset, &where, sizeof where);
    std::memcpy(command + nvlistDstSizeOffset, &room, sizeof room);
    if (ioctl(device, call, command) != 0)
        return 0;
    const std::uint64_t size = readAt<std::uint64_t>(command, nvlistDstSizeOffset);
    return size <= replyRoom ? static_cast<std::size_t>(size) : 0;
}

// Whether the module's parameter file holds "1" (block cloning is off
// wherever zfs_bclone_enabled is 0, whatever the pool's feature).
bool parameterOn(const char *path)
{
    bool on = false;
    readLines(
        path,
        [](char *line, std::size_t, void *context) {
            *static_cast<bool *>(context) = std::strcmp(line, "1") == 0;
            return true;
        },
        &on, LongLines::stop);
    return on;
}

// Compression is on by default from ZFS 2.2 (its module's version, "2.3.9-1").
bool compressionByDefault()
{
    struct Version {
        unsigned long long major = 0, minor = 0;
        bool known = false;
    } version;
    readLines(
        "/sys/module/zfs/version",
        [](char *line, std::size_t, void *context) {
            Version &v = *static_cast<Version *>(context);
            const char *text = line;
            v.known = readDecimal(text, '.', v.major);
            ++text;
            const char *dot = text;
            while (*dot >= '0' && *dot <= '9')
                ++dot;
            char minor[24] = "";
            v.known = v.known && dot > text && TextBuilder(minor, sizeof minor).add(text, dot - text).finish() == 0;
            const char *digits = minor;
            v.known = v.known && readDecimal(digits, '\0', v.minor);
            return true;
        },
        &version, LongLines::stop);
    return version.known && (version.major > 2 || (version.major == 2 && version.minor >= 2));
}

} // namespace

int nvlistFind(const unsigned char *packed, std::size_t size, const char *const *names, std::size_t depth,
               NvValue &value)
{
    // The native encoding (0) in this machine's byte order (1: little-endian).
    const unsigned char order = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 1 : 0;
    if (depth == 0 || depth > maxDepth || size < 4 + listHeader || packed[0] != 0 || packed[1] != order)
        return EINVAL;
    std::size_t at = 4 + listHeader;
    for (std::size_t level = 0; level < depth; ++level) {
        Pair pair;
        const int err = findInList(packed, size, at, names[level], pair, level);
        if (err)
            return err;
        if (level + 1 == depth) {
            value.type = pair.type;
            value.number = 0;
            if (pair.type == nvUint64) {
                if (valueAt(pair) + 8 > pair.at + pair.size)
                    return EINVAL;
                value.number = readAt<std::uint64_t>(packed, valueAt(pair));
            }
            return 0;
        }
        // Its pairs follow it.
        if (pair.type != nvList)
            return ENOENT;
    }
    return ENOENT;
}

std::uint32_t zfsAbilities(const char *dataset, bool askCase)
{
    if (!*dataset)
        return 0;
    const int device = open("/dev/zfs", O_RDWR | O_CLOEXEC);
    if (device < 0)
        return 0;
    alignas(8) static unsigned char reply[replyRoom];
    std::uint32_t abilities = 0;
    // A property the dataset and its parents leave unset is not in the
    // reply: its default holds. The values are the driver's numbers; off is
    // 2 for both.
    const std::uint64_t off = 2;
    std::size_t size = askDriver(device, zfsObjsetStats, dataset, reply);
    if (size) {
        const char *compression[] = {"compression", "value"}, *checksum[] = {"checksum", "value"};
        NvValue value;
        int err = nvlistFind(reply, size, compression, 2, value);
        if ((err == 0 && value.type == nvUint64 && value.number != off) || (err == ENOENT && compressionByDefault()))
            abilities |= fileCompression;
        err = nvlistFind(reply, size, checksum, 2, value);
        if ((err == 0 && value.type == nvUint64 && value.number != off) || err == ENOENT)
            abilities |= dataChecksums;
    }
    // The file system's own properties, where the mount's options did not
    // tell its case (ZFS 2.1 names none): 1 is insensitive.
    const std::uint64_t insensitive = 1;
    if (askCase && (size = askDriver(device, zfsObjsetZplProps, dataset, reply)) != 0) {
        const char *sensitivity[] = {"casesensitivity"};
        NvValue value;
        if (nvlistFind(reply, size, sensitivity, 1, value) == 0 && value.type == nvUint64 &&
            value.number == insensitive)
            abilities |= caseFolded;
    }
    // Block cloning: the pool's feature enabled (its count of users in the
    // pool's feature_stats) and the module's switch on.
    std::size_t poolLength = 0;
    while (dataset[poolLength] && dataset[poolLength] != '/' && dataset[poolLength] != '@')
        ++poolLength;
    char pool[256];
    if (parameterOn("/sys/module/zfs/parameters/zfs_bclone_enabled") &&
        TextBuilder(pool, sizeof pool).add(dataset, poolLength).finish() == 0 &&
        (size = askDriver(device, zfsPoolStats, pool, reply)) != 0) {
        const char *cloning[] = {"feature_stats", "com.fudosecurity:block_cloning"};
        NvValue value;
        if (nvlistFind(reply, size, cloning, 2, value) == 0)
            abilities |= blockSharing;
    }
    close(device);
    return abilities;
}

} // namespace volume
