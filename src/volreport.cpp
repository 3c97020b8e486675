// volreport: prints the label, serial number, file-system name, greatest
// component length and flag word of the volume whose root is C:\ .
#include "platform.h"

int wmain(int /*argc*/, wchar_t * /*argv*/[], wchar_t * /*envp*/[])
{
    const DWORD nameCapacity = 261;
    // Static, as the one thread's: the C library's formatting needs most of
    // a small stack (RLIMIT_STACK of 16 KiB) for itself.
    static wchar_t volumeName[nameCapacity];
    static wchar_t fileSystemName[nameCapacity];
    wmemset(volumeName, 0, nameCapacity);
    wmemset(fileSystemName, 0, nameCapacity);
    DWORD serialNumber = 0;
    DWORD maxComponentLen = 0;
    DWORD fileSystemFlags = 0;

    if (GetVolumeInformationW(L"C:\\", volumeName, nameCapacity, &serialNumber,
                              &maxComponentLen, &fileSystemFlags, fileSystemName,
                              nameCapacity)) {
        // DWORD is unsigned long on Windows and 32-bit unsigned int on Linux:
        // each value is cast to exactly the type its conversion reads.
        wprintf(L"GetVolumeInformation() should be fine!\n");
        wprintf(L"Volume Name: %ls\n", volumeName);
        wprintf(L"Serial Number: %lu\n", static_cast<unsigned long>(serialNumber));
        wprintf(L"File System Name: %ls\n", fileSystemName);
        wprintf(L"Max Component Length: %lu\n", static_cast<unsigned long>(maxComponentLen));
        wprintf(L"File system flags: 0X%.08X\n", static_cast<unsigned>(fileSystemFlags));
    } else {
        const DWORD error = GetLastError();
        wprintf(L"GetVolumeInformation() failed, error %u\n", static_cast<unsigned>(error));
    }
    return 0;
}
