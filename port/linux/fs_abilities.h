// What the volume of an open directory can do: what its kind can, and what
// the kernel answers for the volume itself.
#ifndef VOLREPORT_FS_ABILITIES_H
#define VOLREPORT_FS_ABILITIES_H

#include <cstdint>

#include "fs_kinds.h"
#include "mount_facts.h"
#include "mountinfo.h"

namespace volume {

// The Ability bits of the volume of the open directory fd: the kind's own,
// less data checksums (and with them compression) where options (the file
// system's mount options, where known) turn them off; and each one the kernel answers read-only, asked only
// where the kind's row names its question. A question refused (a sandbox, an
// old kernel, an emulator) leaves its ability out; one the volume failed
// (volumeFailed) ends the questions, its errno in failed (else 0). Writes
// nothing.
std::uint32_t volumeAbilities(int fd, const FsTraits &traits, const MountFacts &mount,
                              const SuperOptions &options, int &failed);

// Whether the volume of the open directory fd finds names whatever their
// case, by a lookup of one of its names in flipped case (askCaseLookup);
// false where it does not, or there is no answer. Reads fd's entries.
bool caseIgnoredByLookup(int fd);

} // namespace volume

#endif
