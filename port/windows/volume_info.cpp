// The volume query as the report gets it on Windows: the system's own call,
// its names made printable.
#include "platform.h"

#undef GetVolumeInformationW

namespace {

// Only up to the name's end, and never past the caller's capacity.
void printable(LPWSTR name, DWORD capacity)
{
    if (!name)
        return;
    for (DWORD i = 0; i < capacity && name[i]; ++i)
        if (name[i] < 0x20 || (name[i] >= 0x7F && name[i] <= 0x9F))
            name[i] = 0xFFFD;
}

} // namespace

BOOL WINAPI printableVolumeInformation(LPCWSTR rootPathName, LPWSTR volumeNameBuffer,
                                       DWORD volumeNameSize, LPDWORD volumeSerialNumber,
                                       LPDWORD maximumComponentLength, LPDWORD fileSystemFlags,
                                       LPWSTR fileSystemNameBuffer, DWORD fileSystemNameSize)
{
    // A failure goes back untouched, its last error with it.
    if (!GetVolumeInformationW(rootPathName, volumeNameBuffer, volumeNameSize, volumeSerialNumber,
                               maximumComponentLength, fileSystemFlags, fileSystemNameBuffer,
                               fileSystemNameSize))
        return FALSE;
    printable(volumeNameBuffer, volumeNameSize);
    printable(fileSystemNameBuffer, fileSystemNameSize);
    return TRUE;
}
