// The volume query on Linux. C:\ is the machine's root directory "/"; every
// value comes from the kernel's view of the file system that holds it.
#include "volume_linux.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "fs_label.h"
#include "fs_type.h"

namespace volume {
namespace {

// Windows error codes.
const DWORD errorPathNotFound = 3;
const DWORD errorAccessDenied = 5;
const DWORD errorNotEnoughMemory = 8;
const DWORD errorGenFailure = 31;
const DWORD errorNotSupported = 50;
const DWORD errorFilenameExcedRange = 206;
const DWORD errorMoreData = 234;
const DWORD errorIoDevice = 1117;

// Windows file-system flag bits.
const DWORD caseSensitiveSearch = 0x00000001;
const DWORD casePreservedNames = 0x00000002;
const DWORD readOnlyVolume = 0x00080000;

// The kernel's widest character set, in bytes a character (NLS_MAX_CHARSET_SIZE).
const unsigned long widestCharset = 6;

BOOL fail(DWORD code)
{
    SetLastError(code);
    return 0;
}

// Calls f(name, length) for each member of a type name or family
// ("msdos/vfat"); stops and returns false as soon as f does.
template <typename F> bool eachMember(const char *fsType, F f)
{
    for (const char *name = fsType; *name;) {
        const std::size_t length = std::strcspn(name, "/");
        if (!f(name, length))
            return false;
        name += length;
        if (*name == '/')
            ++name;
    }
    return true;
}

bool named(const char *name, std::size_t length, const char *type)
{
    return std::strlen(type) == length && std::strncmp(name, type, length) == 0;
}

// The FAT driver's volumes, whose volume ID the kernel gives by ioctl.
bool isFat(const char *fsType)
{
    return *fsType && eachMember(fsType, [](const char *name, std::size_t length) {
        return named(name, length, "vfat") || named(name, length, "msdos");
    });
}

// exFAT's volumes, whose serial the kernel does not give: that name alone,
// with no family after it.
bool isExfat(const char *fsType)
{
    return std::strncmp(fsType, "exfat", sizeof "exfat") == 0;
}

} // namespace

DWORD errorCode(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return errorPathNotFound;
    case EACCES:
    case EPERM:
        return errorAccessDenied;
    case ENOMEM:
        return errorNotEnoughMemory;
    case ENAMETOOLONG:
        return errorFilenameExcedRange;
    case EIO:
        return errorIoDevice;
    case ENOSYS:
    case EOPNOTSUPP:
        return errorNotSupported;
    default:
        return errorGenFailure;
    }
}

DWORD flagWord(const char *fsType, bool readOnly)
{
    // A family ("msdos/vfat") is known only as a family, so it gets only the
    // case bits every member has.
    DWORD flags = caseSensitiveSearch | casePreservedNames;
    eachMember(fsType, [&](const char *name, std::size_t length) {
        // The FAT family keeps case but finds names whatever their case;
        // msdos keeps only upper case.
        if (named(name, length, "vfat") || named(name, length, "exfat"))
            flags &= casePreservedNames;
        else if (named(name, length, "msdos"))
            flags = 0;
        return true;
    });
    if (readOnly)
        flags |= readOnlyVolume;
    return flags;
}

DWORD componentLength(const char *fsType, unsigned long nameMax)
{
    // These keep names in UTF-16 or code pages, and the kernel bounds a name
    // in bytes of the widest character set it could be written out in.
    const bool inBytes = *fsType && eachMember(fsType, [](const char *name, std::size_t length) {
        return named(name, length, "vfat") || named(name, length, "msdos") ||
               named(name, length, "exfat") || named(name, length, "hfsplus");
    });
    return static_cast<DWORD>(inBytes ? nameMax / widestCharset : nameMax);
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
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(errorCode(errno));

    struct statvfs info;
    char label[FSLABEL_MAX] = {};
    char fsType[256] = "";
    int err = fstatvfs(fd, &info) != 0 ? errno : fileSystemLabel(fd, label, sizeof label);
    if (!err)
        err = fileSystemType(fd, fsType, sizeof fsType);
    // A FAT volume's serial is its volume ID, and exFAT's its volume serial;
    // the kernel's f_fsid for both is only the device number. Where neither
    // can be had, f_fsid it is.
    DWORD serial = static_cast<DWORD>(info.f_fsid);
    __u32 volumeId;
    std::uint32_t exfatId;
    if (!err && isFat(fsType) && ioctl(fd, FAT_IOCTL_GET_VOLUME_ID, &volumeId) == 0)
        serial = volumeId;
    else if (!err && isExfat(fsType) && exfatSerial(fd, exfatId) == 0)
        serial = exfatId;
    close(fd);
    if (err)
        return fail(errorCode(err));

    // Everything is decoded before anything is stored, so a failure leaves
    // the caller's values as they were. A byte never decodes to more than one
    // character, so the wide copies always hold the whole names.
    wchar_t wideLabel[FSLABEL_MAX];
    wchar_t wideType[sizeof fsType];
    const long labelLength = decodeUtf8(label, wideLabel, FSLABEL_MAX);
    const long typeLength = decodeUtf8(fsType, wideType, sizeof fsType);
    if ((volumeNameBuffer && static_cast<unsigned long>(labelLength) >= volumeNameSize) ||
        (fileSystemNameBuffer && static_cast<unsigned long>(typeLength) >= fileSystemNameSize))
        return fail(errorMoreData);

    if (volumeNameBuffer)
        wmemcpy(volumeNameBuffer, wideLabel, labelLength + 1);
    if (volumeSerialNumber)
        *volumeSerialNumber = serial;
    if (maximumComponentLength)
        *maximumComponentLength = componentLength(fsType, info.f_namemax);
    if (fileSystemFlags)
        *fileSystemFlags = flagWord(fsType, (info.f_flag & ST_RDONLY) != 0);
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
        return volume::fail(volume::errorPathNotFound);
    }
    return volume::queryVolume("/", volumeNameBuffer, volumeNameSize, volumeSerialNumber,
                               maximumComponentLength, fileSystemFlags, fileSystemNameBuffer,
                               fileSystemNameSize);
}
