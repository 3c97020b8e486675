// A virtiofs mount's serial, from its tag: the name the host gave the
// export, by which the kernel found its device when it was mounted.
#ifndef VOLREPORT_SHARE_TAG_H
#define VOLREPORT_SHARE_TAG_H

#include <cstddef>
#include <cstdint>

#include "mount_facts.h"

namespace volume {

// FNV-1a (32 bits) of the tag's bytes.
std::uint32_t tagSerial(const char *tag);

// The mount source (its tag), unescaped, of the virtiofs mount with this
// old id, or where the id is 0, of the last virtiofs mount of major:minor,
// in the mountinfo table at path: 0, ENODEV (no such mount), ENAMETOOLONG,
// or the errno of reading the table.
int mountinfoSource(const char *path, unsigned long long mountId, unsigned major, unsigned minor, char *source,
                    std::size_t capacity);

// The serial of the virtiofs mount of the open directory fd that mount
// describes: its tag's, from this process's table, else process 1's; 0
// where neither has the mount. 0, or the errno of a table there but not
// read (EMFILE, ENOMEM, EIO, ...).
int shareTagSerial(int fd, const MountFacts &mount, std::uint32_t &serial);

} // namespace volume

#endif
