// A static build for an architecture with no libblkid.a at hand: the label
// ladder has no superblock rung.
#include "blkid_probe.h"

namespace volume {

bool bindBlkid(Blkid &)
{
    return false;
}

} // namespace volume
