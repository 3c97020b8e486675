// The static program has libblkid linked in (libblkid.a), where the build
// found one for its architecture.
#include "blkid_probe.h"

#include <unistd.h>

// libblkid's own names, declared from its documented interface; the probe
// handle is opaque.
extern "C" {
void *blkid_new_probe();
int blkid_probe_set_device(void *probe, int fd, std::int64_t offset, std::int64_t size);
int blkid_probe_enable_superblocks(void *probe, int enable);
int blkid_probe_set_superblocks_flags(void *probe, int flags);
int blkid_probe_enable_partitions(void *probe, int enable);
int blkid_do_safeprobe(void *probe);
int blkid_probe_lookup_value(void *probe, const char *name, const char **data, std::size_t *length);
void blkid_free_probe(void *probe);
}

namespace {

// libblkid 2.41 reads LIBBLKID_DEBUG in a constructor of its own, before
// main, and then traces to standard error. The program reads no environment:
// linked in, the library finds it empty, from before any constructor that
// has no priority runs.
char *noEnvironment[1] = {nullptr};
__attribute__((constructor(101))) void emptyEnvironment()
{
    environ = noEnvironment;
}

} // namespace

namespace volume {

bool bindBlkid(Blkid &blkid)
{
    blkid = {blkid_new_probe,           blkid_probe_set_device,
             blkid_probe_enable_superblocks, blkid_probe_set_superblocks_flags,
             blkid_probe_enable_partitions,  blkid_do_safeprobe,
             blkid_probe_lookup_value,       blkid_free_probe};
    return true;
}

} // namespace volume
