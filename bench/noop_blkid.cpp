// The static no-op with what volreport-static links of libblkid for its
// superblock rung, never called: what having it costs at every start.
#include "blkid_probe.h"

int main(int argc, char **)
{
    if (argc < 0) { // never: the call only links the library in
        volume::Blkid blkid;
        volume::bindBlkid(blkid);
    }
    return 0;
}
