// A file system's own record of itself, read off its device by libblkid
// (util-linux's probing library): superblocks only, no partition tables.
// How the library is reached is the build's choice: opened at run time by the
// dynamic program (blkid_dlopen.cpp), linked into the static one
// (blkid_linked.cpp), or not at all (blkid_none.cpp).
#ifndef VOLREPORT_BLKID_PROBE_H
#define VOLREPORT_BLKID_PROBE_H

#include <cstddef>
#include <cstdint>

namespace volume {

// libblkid's calls that the probe makes, as its documented interface has them.
struct Blkid {
    void *(*newProbe)();
    int (*setDevice)(void *probe, int fd, std::int64_t offset, std::int64_t size);
    int (*enableSuperblocks)(void *probe, int enable);
    int (*setSuperblocksFlags)(void *probe, int flags);
    int (*enablePartitions)(void *probe, int enable);
    int (*doSafeprobe)(void *probe);
    int (*lookupValue)(void *probe, const char *name, const char **data, std::size_t *length);
    void (*freeProbe)(void *probe);
};

// Fills in the calls; false where this build or this system has no libblkid.
bool bindBlkid(Blkid &blkid);

// One value of a superblock ("LABEL", "UUID"), NUL-terminated into out.
struct SuperblockValue {
    const char *name;
    char *out;
    std::size_t capacity;
    int result;
};

// The values that the superblock on the open block device gives, from one
// probe: each 0; ENOSYS without libblkid; ENOENT where the device has no such
// value or no file system libblkid knows; ENAMETOOLONG where it does not fit;
// EILSEQ where it holds a NUL. out is empty after any failure.
void superblockValues(int deviceFd, SuperblockValue *values, std::size_t count);

} // namespace volume

#endif
