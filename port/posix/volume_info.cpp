// GetVolumeInformationW on Linux. C:\ is the machine's root directory "/";
// every value comes from the kernel's view of the file system that holds it.
#include "volume_info.h"

#include <cerrno>
#include <cstdint>
#include <cwchar>

#include "volume.h"
#include "windows_errors.h"

namespace volume {
namespace {

using namespace windows_errors;

// Windows file-system flag bits.
const DWORD caseSensitiveSearch = 0x00000001;
const DWORD casePreservedNames = 0x00000002;
const DWORD readOnlyVolume = 0x00080000;

// The bit of each ability whose meaning holds on Linux as on Windows. The
// rest (reparse points, named streams, object ids, the change journal,
// transactions, ...) have none here and stay clear.
const struct {
    std::uint32_t ability;
    DWORD bit;
} abilityBits[] = {
    {unicodeNames, 0x00000004},       // FILE_UNICODE_ON_DISK
    {acls, 0x00000008},               // FILE_PERSISTENT_ACLS
    {fileCompression, 0x00000010},    // FILE_FILE_COMPRESSION
    {quotas, 0x00000020},             // FILE_VOLUME_QUOTAS
    {sparseFiles, 0x00000040},        // FILE_SUPPORTS_SPARSE_FILES
    {posixUnlinkRename, 0x00000400},  // FILE_SUPPORTS_POSIX_UNLINK_RENAME
    {volumeCompressed, 0x00008000},   // FILE_VOLUME_IS_COMPRESSED
    {encryption, 0x00020000},         // FILE_SUPPORTS_ENCRYPTION
    {hardLinks, 0x00400000},          // FILE_SUPPORTS_HARD_LINKS
    {extendedAttributes, 0x00800000}, // FILE_SUPPORTS_EXTENDED_ATTRIBUTES
    {fileHandles, 0x01000000},        // FILE_SUPPORTS_OPEN_BY_FILE_ID
    {dataChecksums, 0x04000000},      // FILE_SUPPORTS_INTEGRITY_STREAMS
    {blockSharing, 0x08000000},       // FILE_SUPPORTS_BLOCK_REFCOUNTING
    {dax, 0x20000000},                // FILE_DAX_VOLUME
};

BOOL fail(DWORD code)
{
    SetLastError(code);
    return 0;
}

} // namespace

// What the query can meet: open of the root, its statfs and the label ioctl
// (ENOTTY and its like mean no label there, not a failure), a mount
// table or device record that is there but cannot be read (EMFILE, ENOMEM,
// EIO, ...), and any question of the volume that its server or device
// failed (volumeFailed, text.h). The program sets
// no signal handler, so no call of it ends in EINTR; statfs is asked for in
// 64 bits everywhere, so it never says EOVERFLOW.
DWORD errorCode(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return pathNotFound;
    case EMFILE:
    case ENFILE:
        return tooManyOpenFiles;
    case EACCES:
    case EPERM:
        return accessDenied;
    case ENOMEM:
        return notEnoughMemory;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
        return notReady; // the device gone, or no medium in it
    case ENOSYS:
    case EOPNOTSUPP:
        return notSupported;
    // A volume served from elsewhere whose server or connection is gone,
    // as Windows says it of a share: the kernel's reason, where it has one,
    // in Windows' word for the same.
    case ETIMEDOUT:
        return semTimeout; // the server stopped answering
    case EHOSTDOWN:
        return hostDown;
    case EHOSTUNREACH:
        return hostUnreachable;
    case ENETUNREACH:
    case ENETDOWN:
        return networkUnreachable;
    case ECONNREFUSED:
        return connectionRefused;
    case ECONNABORTED:
        return connectionAborted;
    case ECONNRESET:
    case ENOTCONN:
    case ENOLINK:
    case ESTALE: // the export no longer knows the root
        return netNameDeleted;
    case EREMOTEIO:
        return unexpectedNetError;
    case ENAMETOOLONG:
        return filenameExcedRange;
    case EIO:
        return ioDevice;
    case ELOOP:
        return cantResolveFilename; // links that never end
    default:
        return genFailure;
    }
}

DWORD flagWord(bool caseSensitive, bool casePreserved, bool readOnly, std::uint32_t abilities)
{
    DWORD word = (caseSensitive ? caseSensitiveSearch : 0) | (casePreserved ? casePreservedNames : 0) |
                 (readOnly ? readOnlyVolume : 0);
    for (const auto &entry : abilityBits)
        if (abilities & entry.ability)
            word |= entry.bit;
    return word;
}

long decodeUtf8(const char *text, wchar_t *out, std::size_t capacity)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    std::size_t count = 0;
    while (*p) {
        unsigned lead = *p++;
        std::uint32_t codePoint = lead;
        int trailing = 0;
        unsigned low = 0x80, high = 0xBF; // allowed range of the next byte
        if (lead < 0x80) {
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            codePoint = lead & 0x1F;
            trailing = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            codePoint = lead & 0x0F;
            trailing = 2;
            if (lead == 0xE0)
                low = 0xA0; // overlong
            if (lead == 0xED)
                high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            codePoint = lead & 0x07;
            trailing = 3;
            if (lead == 0xF0)
                low = 0x90; // overlong
            if (lead == 0xF4)
                high = 0x8F; // past U+10FFFF
        } else {
            codePoint = 0xFFFD;
        }
        // A sequence cut short becomes one U+FFFD for the bytes it had, and
        // decoding goes on at the byte that broke it.
        for (; trailing > 0; --trailing) {
            if (*p < low || *p > high) {
                codePoint = 0xFFFD;
                break;
            }
            codePoint = codePoint << 6 | (*p++ & 0x3F);
            low = 0x80;
            high = 0xBF;
        }
        // Windows never gives a name with a control character: a newline
        // would break the report's lines, an escape reach the terminal.
        if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F))
            codePoint = 0xFFFD;
        if (count + 1 >= capacity)
            return -1;
        out[count++] = static_cast<wchar_t>(codePoint);
    }
    if (capacity == 0)
        return -1;
    out[count] = L'\0';
    return static_cast<long>(count);
}

BOOL queryVolume(const char *path, wchar_t *volumeNameBuffer, DWORD volumeNameSize,
                 DWORD *volumeSerialNumber, DWORD *maximumComponentLength,
                 DWORD *fileSystemFlags, wchar_t *fileSystemNameBuffer,
                 DWORD fileSystemNameSize)
{
    static VolumeFacts facts;
    const int err = readVolume(path, facts);
    if (err)
        return fail(errorCode(err));

    // Everything is decoded before anything is stored, so a failure leaves
    // the caller's values as they were. A byte never decodes to more than one
    // character, so the wide copies always hold the whole names.
    // (Static, as the one thread's, like the facts: off a small stack.)
    static wchar_t wideLabel[sizeof facts.label];
    static wchar_t wideType[sizeof facts.type];
    const long labelLength = decodeUtf8(facts.label, wideLabel, sizeof facts.label);
    const long typeLength = decodeUtf8(facts.type, wideType, sizeof facts.type);
    if ((volumeNameBuffer && static_cast<unsigned long>(labelLength) >= volumeNameSize) ||
        (fileSystemNameBuffer && static_cast<unsigned long>(typeLength) >= fileSystemNameSize))
        return fail(moreData);

    if (volumeNameBuffer)
        wmemcpy(volumeNameBuffer, wideLabel, labelLength + 1);
    if (volumeSerialNumber)
        *volumeSerialNumber = facts.serial;
    if (maximumComponentLength)
        *maximumComponentLength = static_cast<DWORD>(facts.nameLength);
    if (fileSystemFlags)
        *fileSystemFlags = flagWord(facts.caseSensitive, facts.casePreserved, facts.readOnly, facts.abilities);
    if (fileSystemNameBuffer)
        wmemcpy(fileSystemNameBuffer, wideType, typeLength + 1);
    return 1;
}

} // namespace volume

BOOL GetVolumeInformationW(const wchar_t *rootPathName, wchar_t *volumeNameBuffer,
                           DWORD volumeNameSize, DWORD *volumeSerialNumber,
                           DWORD *maximumComponentLength, DWORD *fileSystemFlags,
                           wchar_t *fileSystemNameBuffer, DWORD fileSystemNameSize)
{
    // The system drive is the only drive there is.
    if (!rootPathName || std::wcscmp(rootPathName, L"C:\\") != 0) {
        return volume::fail(volume::pathNotFound);
    }
    return volume::queryVolume("/", volumeNameBuffer, volumeNameSize, volumeSerialNumber,
                               maximumComponentLength, fileSystemFlags, fileSystemNameBuffer,
                               fileSystemNameSize);
}
