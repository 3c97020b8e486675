// The Linux volume query behind GetVolumeInformationW, in pieces that can be
// tried one by one on real volumes and on sample data.
#ifndef VOLREPORT_VOLUME_LINUX_H
#define VOLREPORT_VOLUME_LINUX_H

#include <cstddef>

#include "platform.h"

namespace volume {

// The Windows error code that stands for an errno value.
DWORD errorCode(int err);

// The flag word of a file system of this kernel type name, or of a family of
// them ("ext2/ext3/ext4"): the case bits all of its members have.
DWORD flagWord(const char *fsType, bool readOnly);

// The greatest number of characters in one component of a name on a file
// system of this type (or family), from statvfs's f_namemax.
DWORD componentLength(const char *fsType, unsigned long nameMax);

// Decodes zero-terminated UTF-8 into out, one wide character a code point,
// U+FFFD for each invalid sequence. Returns the characters written before the
// terminating zero, or -1 (out untouched past capacity) when they do not fit.
long decodeUtf8(const char *text, wchar_t *out, std::size_t capacity);

// GetVolumeInformationW for the volume holding a POSIX directory.
BOOL queryVolume(const char *path, wchar_t *volumeNameBuffer, DWORD volumeNameSize,
                 DWORD *volumeSerialNumber, DWORD *maximumComponentLength,
                 DWORD *fileSystemFlags, wchar_t *fileSystemNameBuffer,
                 DWORD fileSystemNameSize);

} // namespace volume

#endif
