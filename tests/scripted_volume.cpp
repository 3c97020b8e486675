// A stand-in for the volume query that plays back one scenario, taken from
// VOLREPORT_SCENARIO, and checks that it is called the way the report must
// call it. Linked in place of the real query in tests only.
//
//   ok|LABEL|SERIAL|FSNAME|MAXLEN|FLAGS   store these five values, succeed
//   blank                                  succeed, storing nothing
//   fail|CODE                              fail with this last-error code
//
// Numbers are C literals (decimal or 0x hex); in names, \uXXXX is one UTF-16
// code unit and \\ a backslash.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform.h"

namespace {

const DWORD nameCapacity = 261;

[[noreturn]] void misuse(const char *what)
{
    std::fprintf(stderr, "scripted volume query: %s\n", what);
    std::fflush(stderr);
    std::_Exit(70);
}

// The next |-separated field of the scenario, or null.
const char *nextField(const char *&cursor, char *field, std::size_t capacity)
{
    if (!cursor)
        return nullptr;
    const char *end = std::strchr(cursor, '|');
    std::size_t length = end ? static_cast<std::size_t>(end - cursor) : std::strlen(cursor);
    if (length >= capacity)
        misuse("scenario field too long");
    std::memcpy(field, cursor, length);
    field[length] = '\0';
    cursor = end ? end + 1 : nullptr;
    return field;
}

DWORD number(const char *&cursor)
{
    char field[32];
    if (!nextField(cursor, field, sizeof field) || !*field)
        misuse("scenario lacks a number");
    char *end;
    unsigned long value = std::strtoul(field, &end, 0);
    if (*end || value > 0xFFFFFFFFul)
        misuse("scenario has a bad number");
    return static_cast<DWORD>(value);
}

void name(const char *&cursor, wchar_t *out)
{
    char field[2048];
    if (!nextField(cursor, field, sizeof field))
        misuse("scenario lacks a name");
    DWORD count = 0;
    for (const char *p = field; *p; ++count) {
        if (count + 1 >= nameCapacity)
            misuse("scenario name does not fit");
        unsigned unit;
        if (p[0] == '\\' && p[1] == 'u' && std::sscanf(p + 2, "%4x", &unit) == 1 &&
            std::strspn(p + 2, "0123456789abcdefABCDEF") >= 4) {
            out[count] = static_cast<wchar_t>(unit);
            p += 6;
        } else if (p[0] == '\\' && p[1] == '\\') {
            out[count] = L'\\';
            p += 2;
        } else {
            out[count] = static_cast<wchar_t>(static_cast<unsigned char>(*p++));
        }
    }
    out[count] = L'\0';
}

bool allZero(const wchar_t *buffer)
{
    for (DWORD i = 0; i < nameCapacity; ++i)
        if (buffer[i] != 0)
            return false;
    return true;
}

} // namespace

#ifdef _WIN32
#define QUERY_CALL WINAPI
#else
#define QUERY_CALL
#endif

extern "C" BOOL QUERY_CALL scriptedVolumeQuery(const wchar_t *rootPathName, wchar_t *volumeNameBuffer,
                                               DWORD volumeNameSize, DWORD *volumeSerialNumber,
                                               DWORD *maximumComponentLength,
                                               DWORD *fileSystemFlags, wchar_t *fileSystemNameBuffer,
                                               DWORD fileSystemNameSize)
{
    static int calls = 0;
    if (++calls != 1)
        misuse("called more than once");
    if (!rootPathName || std::wcscmp(rootPathName, L"C:\\") != 0)
        misuse("root is not C:\\");
    if (volumeNameSize != nameCapacity || fileSystemNameSize != nameCapacity)
        misuse("a capacity is not 261");
    if (!volumeNameBuffer || !fileSystemNameBuffer || !volumeSerialNumber ||
        !maximumComponentLength || !fileSystemFlags)
        misuse("an output is missing");
    if (!allZero(volumeNameBuffer) || !allZero(fileSystemNameBuffer))
        misuse("a name buffer is not zero-filled");
    if (*volumeSerialNumber || *maximumComponentLength || *fileSystemFlags)
        misuse("a number is not zeroed");

    const char *cursor = std::getenv("VOLREPORT_SCENARIO");
    if (!cursor)
        misuse("VOLREPORT_SCENARIO is not set");
    char kind[8];
    nextField(cursor, kind, sizeof kind);
    if (std::strcmp(kind, "blank") == 0 && !cursor)
        return 1;
    if (std::strcmp(kind, "fail") == 0) {
        const DWORD code = number(cursor);
        if (cursor)
            misuse("scenario has extra fields");
        SetLastError(code);
        return 0;
    }
    if (std::strcmp(kind, "ok") != 0)
        misuse("unknown scenario");
    name(cursor, volumeNameBuffer);
    *volumeSerialNumber = number(cursor);
    name(cursor, fileSystemNameBuffer);
    *maximumComponentLength = number(cursor);
    *fileSystemFlags = number(cursor);
    if (cursor)
        misuse("scenario has extra fields");
    return 1;
}

#ifdef _WIN32
// The report calls the kernel's function through its import slot; filling
// the slot here keeps the import library's entry out of the link.
extern "C" decltype(&scriptedVolumeQuery) const scriptedImportSlot __asm__(
    "__imp__GetVolumeInformationW@32") = scriptedVolumeQuery;
#else
BOOL GetVolumeInformationW(const wchar_t *rootPathName, wchar_t *volumeNameBuffer,
                           DWORD volumeNameSize, DWORD *volumeSerialNumber,
                           DWORD *maximumComponentLength, DWORD *fileSystemFlags,
                           wchar_t *fileSystemNameBuffer, DWORD fileSystemNameSize)
{
    return scriptedVolumeQuery(rootPathName, volumeNameBuffer, volumeNameSize, volumeSerialNumber,
                               maximumComponentLength, fileSystemFlags, fileSystemNameBuffer,
                               fileSystemNameSize);
}
#endif
