// The report's view of Windows: the system's own declarations, and the layer
// in port/windows between the report and the system's volume query.
#ifndef VOLREPORT_PLATFORM_H
#define VOLREPORT_PLATFORM_H

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <cwchar>

// The system's GetVolumeInformationW, with each control character of the two
// names (U+0001 to U+001F, U+007F to U+009F) made a question mark: Wine gives a label
// as a Linux volume or a label file holds it, and a line break or an escape
// in it would break the report's lines or reach the terminal.
BOOL WINAPI printableVolumeInformation(LPCWSTR rootPathName, LPWSTR volumeNameBuffer,
                                       DWORD volumeNameSize, LPDWORD volumeSerialNumber,
                                       LPDWORD maximumComponentLength, LPDWORD fileSystemFlags,
                                       LPWSTR fileSystemNameBuffer, DWORD fileSystemNameSize);
#define GetVolumeInformationW printableVolumeInformation

// The runtime's wide start-up calls this by its C name.
extern "C" int wmain(int argc, wchar_t *argv[], wchar_t *envp[]);

#endif
