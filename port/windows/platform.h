// The report's view of Windows: the system's own declarations.
#ifndef VOLREPORT_PLATFORM_H
#define VOLREPORT_PLATFORM_H

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <cwchar>

// The runtime's wide start-up calls this by its C name.
extern "C" int wmain(int argc, wchar_t *argv[], wchar_t *envp[]);

#endif
