// The type name of a mount as a mountinfo table (proc(5)) gives it.
#ifndef VOLREPORT_MOUNTINFO_H
#define VOLREPORT_MOUNTINFO_H

#include <cstddef>

namespace volume {

// Where fd's mount is in a mount table: its mount id, 0 where the kernel gives
// none, and the device number of its files. 0 or an errno.
int mountKey(int fd, unsigned long long &mountId, unsigned &major, unsigned &minor);

// The type name from a mountinfo table: the mount with this id, or where the
// id is not known (0), the last mount whose device is major:minor. 0 or an
// errno (ENODEV when no mount matches).
int mountinfoType(const char *mountinfoPath, unsigned long long mountId, unsigned major,
                  unsigned minor, char *type, std::size_t capacity);

// The name for fd from this process's /proc/self/mountinfo. 0 or an errno.
int mountTableType(int fd, char *type, std::size_t capacity);

} // namespace volume

#endif
