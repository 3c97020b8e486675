// The report's view of the platform on POSIX: our own stand-ins for the few
// Windows names it calls. Wide text is the C library's wchar_t, one code
// point a character.
#ifndef VOLREPORT_PLATFORM_H
#define VOLREPORT_PLATFORM_H

#include <cstdint>
#include <cwchar>

typedef std::uint32_t DWORD;
typedef int BOOL;

// Stores the five values of the volume whose root is rootPathName and returns
// nonzero, or returns 0 with the reason left for GetLastError. Each of the
// output pointers may be null; a name that does not fit its capacity (in
// characters, with the terminating zero) fails with 234 and nothing is stored.
BOOL GetVolumeInformationW(const wchar_t *rootPathName, wchar_t *volumeNameBuffer,
                           DWORD volumeNameSize, DWORD *volumeSerialNumber,
                           DWORD *maximumComponentLength, DWORD *fileSystemFlags,
                           wchar_t *fileSystemNameBuffer, DWORD fileSystemNameSize);

// The code of this thread's last failure.
DWORD GetLastError();
void SetLastError(DWORD errorCode);

// The program's entry, called by our main.
extern "C" int wmain(int argc, wchar_t *argv[], wchar_t *envp[]);

// wprintf, but what the entry prints is held, wide, in a buffer of the
// start-up's own, and goes to standard output once the entry returns
// (start.cpp): the C library's wide streams need memory and write as they
// convert.
int heldPrintf(const wchar_t *format, ...);
#define wprintf heldPrintf

#endif
