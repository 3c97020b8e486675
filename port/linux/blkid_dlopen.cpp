// The dynamic program opens libblkid only when the label ladder reaches it,
// so no run binds more at start than the direct path needs.
#include "blkid_probe.h"

#include <dlfcn.h>

namespace volume {
namespace {

template <typename F> bool bind(void *library, const char *name, F &function)
{
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

// Opened once, kept for the rest of the (short) run. (Not a function's static:
// its guard would come from the C++ runtime, a library the program needs not.)
bool opened = false;
void *library = nullptr;

} // namespace

bool bindBlkid(Blkid &blkid)
{
    if (!opened) {
        library = dlopen("libblkid.so.1", RTLD_NOW | RTLD_LOCAL);
        opened = true;
    }
    return library && bind(library, "blkid_new_probe", blkid.newProbe) &&
           bind(library, "blkid_probe_set_device", blkid.setDevice) &&
           bind(library, "blkid_probe_enable_superblocks", blkid.enableSuperblocks) &&
           bind(library, "blkid_probe_set_superblocks_flags", blkid.setSuperblocksFlags) &&
           bind(library, "blkid_probe_enable_partitions", blkid.enablePartitions) &&
           bind(library, "blkid_do_safeprobe", blkid.doSafeprobe) &&
           bind(library, "blkid_probe_lookup_value", blkid.lookupValue) &&
           bind(library, "blkid_free_probe", blkid.freeProbe);
}

} // namespace volume
