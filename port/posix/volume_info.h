// GetVolumeInformationW on top of the Linux volume query: Windows error
// codes, the callers' buffers, UTF-8 into wide characters.
#ifndef VOLREPORT_VOLUME_INFO_H
#define VOLREPORT_VOLUME_INFO_H

#include <cstddef>
#include <cstdint>

#include "platform.h"

namespace volume {

// The Windows error code that stands for an errno value.
DWORD errorCode(int err);

// The Windows flag word of a volume with these traits and Ability bits.
DWORD flagWord(bool caseSensitive, bool casePreserved, bool readOnly, std::uint32_t abilities);

// Decodes zero-terminated UTF-8 into out, one wide character a code point,
// U+FFFD for each maximal ill-formed subsequence and for each control
// character (U+0001-U+001F, U+007F-U+009F). Returns the characters
// written before the terminating zero, or -1 (out untouched past capacity)
// when they do not fit.
long decodeUtf8(const char *text, wchar_t *out, std::size_t capacity);

// GetVolumeInformationW for the volume holding a POSIX directory.
BOOL queryVolume(const char *path, wchar_t *volumeNameBuffer, DWORD volumeNameSize,
                 DWORD *volumeSerialNumber, DWORD *maximumComponentLength,
                 DWORD *fileSystemFlags, wchar_t *fileSystemNameBuffer,
                 DWORD fileSystemNameSize);

} // namespace volume

#endif
