// The type name of a mount as a mountinfo table (proc(5)) gives it.
#ifndef VOLREPORT_MOUNTINFO_H
#define VOLREPORT_MOUNTINFO_H

#include <cstddef>

namespace volume {

// The type name from the mountinfo table at path: the mount with this id, or
// where the id is not known (0), the last mount whose device is major:minor.
// 0 or an errno (ENODEV when no mount matches; EOVERFLOW when none does and
// a line too long for the reader was passed over).
int mountinfoType(const char *path, unsigned long long mountId, unsigned major, unsigned minor,
                  char *type, std::size_t capacity);

} // namespace volume

#endif
