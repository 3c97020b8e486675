// What the kernel says of the file system and the mount of an open
// directory: one statfs and one statx, asked once a query.
#ifndef VOLREPORT_MOUNT_FACTS_H
#define VOLREPORT_MOUNT_FACTS_H

#include <cstdint>

namespace volume {

enum class MountIdKind {
    none,   // statx refused, or a kernel before 5.8
    old,    // STATX_MNT_ID: the id mountinfo tables show
    unique, // STATX_MNT_ID_UNIQUE (6.8 and later): the id statmount takes
};

struct MountFacts {
    // statfs
    std::uint32_t magic;
    std::uint32_t fsid; // the first word of f_fsid
    unsigned long nameMax;
    bool readOnly;
    // statx, or fstat where statx is refused
    bool haveDevice; // the device number of the mount's files
    unsigned major, minor;
    MountIdKind idKind;
    std::uint64_t mountId;
};

// The statfs half: 0 or its errno.
int readFileSystemFacts(int fd, MountFacts &facts);

// The statx half alone, which asks nothing of a file system's server: false
// where statx is refused.
bool readStatxKey(int fd, MountFacts &facts);

// The statx half, asking for the unique mount id and getting the old one
// from kernels without it. Never fails: what cannot be had is marked so.
void readMountKey(int fd, MountFacts &facts);

// The old mount id (the one mountinfo tables show) of the open directory,
// where readMountKey had the unique one: true and id, or false.
bool oldMountId(int fd, std::uint64_t &id);

} // namespace volume

#endif
