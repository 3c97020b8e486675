// What a ZFS dataset's own properties say it does, as any user may read them
// from /dev/zfs.
#ifndef VOLREPORT_ZFS_PROPERTIES_H
#define VOLREPORT_ZFS_PROPERTIES_H

#include <cstddef>
#include <cstdint>

namespace volume {

// The value found at the end of a path of names in a packed nvlist.
struct NvValue {
    std::uint32_t type;   // the nvpair's data type: 8 a uint64, 9 a string, 19 a list
    std::uint64_t number; // where a uint64
};

// Follows names[0..depth) down a packed nvlist in the native encoding (the
// one the ZFS driver gives), each name but the last that of a nested list:
// 0 with value; ENOENT where a name is not there; EINVAL where the bytes are
// no such list (cut short, another encoding or byte order, nested past
// reason).
int nvlistFind(const unsigned char *packed, std::size_t size, const char *const *names, std::size_t depth,
               NvValue &value);

// The Ability bits that dataset's properties give (fileCompression,
// dataChecksums, blockSharing, and where askCase caseFolded), where /dev/zfs
// answers; else 0.
std::uint32_t zfsAbilities(const char *dataset, bool askCase);

} // namespace volume

#endif
