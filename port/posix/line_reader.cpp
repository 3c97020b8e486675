// One buffer for every table the layer reads (the program has one thread).
#include "line_reader.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace volume {
namespace {

// A mountinfo line holds two paths of at most 4,096 bytes, each byte at most
// four when escaped.
char buffer[65536];

} // namespace

int readLines(const char *path, bool (*take)(char *line, std::size_t length, void *context),
              void *context)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int result = 0;
    std::size_t held = 0;
    for (bool atEnd = false, stopped = false; !atEnd && !stopped;) {
        const ssize_t got = read(fd, buffer + held, sizeof buffer - 1 - held);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result = errno;
            break;
        }
        held += static_cast<std::size_t>(got);
        atEnd = got == 0;
        if (atEnd && held > 0 && buffer[held - 1] != '\n')
            buffer[held++] = '\n'; // the last line, unended
        char *line = buffer;
        for (char *end; !stopped && (end = static_cast<char *>(
                                         std::memchr(line, '\n', buffer + held - line)));
             line = end + 1) {
            *end = '\0';
            stopped = take(line, static_cast<std::size_t>(end - line), context);
        }
        held = static_cast<std::size_t>(buffer + held - line);
        if (!stopped && held == sizeof buffer - 1) {
            result = EOVERFLOW; // a line no buffer here can hold
            break;
        }
        std::memmove(buffer, line, held);
    }
    close(fd);
    return result;
}

} // namespace volume
