// The volume that holds a directory, as Linux describes it: plain facts, and
// errno where they cannot be had.
#ifndef VOLREPORT_VOLUME_H
#define VOLREPORT_VOLUME_H

#include <cstdint>

#include "fs_kinds.h"
#include "fs_label.h"
#include "fs_type.h"

namespace volume {

struct VolumeFacts {
    char label[labelCapacity]; // UTF-8, as the file system keeps it
    char type[typeCapacity];   // the kernel's type name
    std::uint32_t serial;
    unsigned long nameLength; // the longest name component, in characters
    bool caseSensitive, casePreserved, readOnly;
    std::uint32_t abilities; // Ability bits
};

// Gathers the facts of the volume that holds the directory at path, each
// asked of the system once. 0, or the errno of opening the directory, of
// statfs, or of the label ioctl where it refuses or the device fails.
int readVolume(const char *path, VolumeFacts &facts);

} // namespace volume

#endif
