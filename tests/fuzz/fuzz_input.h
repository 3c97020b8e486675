// What every fuzz target shares: the input as a file for the readers that
// take a path, and a way to report a broken property that libFuzzer counts as
// a crash, with the input saved.
#ifndef VOLREPORT_FUZZ_INPUT_H
#define VOLREPORT_FUZZ_INPUT_H

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

namespace fuzz {

// The bytes as a file of exactly that size: a memfd (one for each of a few
// slots), rewritten each run, so no run sees a tail of the one before.
inline const char *asFile(const void *data, std::size_t size, int slot = 0)
{
    static int fds[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    static char paths[8][64];
    int &fd = fds[slot];
    char *path = paths[slot];
    if (fd < 0) {
        fd = memfd_create("fuzz-input", MFD_CLOEXEC);
        if (fd < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        std::snprintf(path, sizeof paths[0], "/proc/self/fd/%d", fd);
    }
    if (ftruncate(fd, 0) != 0 ||
        (size && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) {
        std::perror("writing the input's file");
        std::abort();
    }
    return path;
}

[[noreturn]] inline void broken(const char *what)
{
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

} // namespace fuzz

#define FUZZ_CHECK(condition, what)                                                               \
    do {                                                                                          \
        if (!(condition))                                                                         \
            fuzz::broken(what);                                                                   \
    } while (0)

#endif
