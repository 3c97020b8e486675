// Text files of the kernel and the system (mount tables, udev's database,
// sysfs) read a line at a time through one fixed buffer, without the C
// library's streams: each import would be bound at every start.
#ifndef VOLREPORT_LINE_READER_H
#define VOLREPORT_LINE_READER_H

#include <cstddef>

namespace volume {

// Calls take(line, length, context) for each line of the file at path, the
// newline replaced by a NUL (the last line too, where it has none), until take
// returns true. 0 when take stopped it or the file ended; EOVERFLOW at a line
// longer than any file of these holds; or the errno of open or read.
int readLines(const char *path, bool (*take)(char *line, std::size_t length, void *context),
              void *context);

} // namespace volume

#endif
