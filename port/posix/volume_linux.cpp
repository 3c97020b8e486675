// The volume query on Linux. C:\ is the machine's root directory "/"; every
// value comes from the kernel's view of the file system that holds it.
#include "volume_linux.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Newer than Debian 12's kernel headers (Linux 6.8).
#ifndef STATX_MNT_ID_UNIQUE
#define STATX_MNT_ID_UNIQUE 0x4000U
#endif
#ifndef SYS_statmount
#define SYS_statmount 457
#endif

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

// statmount(2), version 0 of the request; the reply is read by offset.
const std::uint64_t statmountFsType = 0x20;
const std::uint64_t statmountFsSubtype = 0x100;
const std::size_t replyHeaderSize = 512;
const std::size_t replyMaskOffset = 8;
const std::size_t replyFsTypeOffset = 36;
const std::size_t replyFsSubtypeOffset = 120;

struct StatmountRequest {
    std::uint32_t size;
    std::uint32_t spare;
    std::uint64_t mountId;
    std::uint64_t param;
};

template <typename T> T readField(const unsigned char *reply, std::size_t offset)
{
    T value;
    std::memcpy(&value, reply + offset, sizeof value);
    return value;
}

// The NUL-terminated string at offset within the reply's string area, or null
// when it would run past the reply.
const char *replyString(const unsigned char *reply, std::size_t replySize, std::uint32_t offset)
{
    if (replySize <= replyHeaderSize || offset >= replySize - replyHeaderSize)
        return nullptr;
    const char *text = reinterpret_cast<const char *>(reply + replyHeaderSize + offset);
    if (!std::memchr(text, '\0', replySize - replyHeaderSize - offset))
        return nullptr;
    return text;
}

// Copies a name joined from type and, if given, ".subtype".
int joinType(const char *fsType, const char *subtype, char *out, std::size_t capacity)
{
    int length = subtype ? std::snprintf(out, capacity, "%s.%s", fsType, subtype)
                         : std::snprintf(out, capacity, "%s", fsType);
    if (length < 0 || static_cast<std::size_t>(length) >= capacity)
        return ENAMETOOLONG;
    return 0;
}

// Undoes mountinfo's octal escapes (\040 for a space and so on) in place.
void unescape(char *text)
{
    char *to = text;
    for (const char *from = text; *from;) {
        if (from[0] == '\\' && from[1] >= '0' && from[1] <= '3' && from[2] >= '0' &&
            from[2] <= '7' && from[3] >= '0' && from[3] <= '7') {
            *to++ = static_cast<char>((from[1] - '0') << 6 | (from[2] - '0') << 3 | (from[3] - '0'));
            from += 4;
        } else {
            *to++ = *from++;
        }
    }
    *to = '\0';
}

BOOL fail(DWORD code)
{
    SetLastError(code);
    return 0;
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
    DWORD flags = 0;
    // The FAT family keeps case but finds names whatever their case; msdos
    // keeps only upper case.
    if (std::strcmp(fsType, "vfat") == 0 || std::strcmp(fsType, "exfat") == 0)
        flags |= casePreservedNames;
    else if (std::strcmp(fsType, "msdos") != 0)
        flags |= caseSensitiveSearch | casePreservedNames;
    if (readOnly)
        flags |= readOnlyVolume;
    return flags;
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

int statmountType(int fd, char *type, std::size_t capacity)
{
    struct statx stx;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID_UNIQUE, &stx) != 0)
        return errno;
    if (!(stx.stx_mask & STATX_MNT_ID_UNIQUE))
        return ENOSYS;

    StatmountRequest request = {sizeof(StatmountRequest), 0, stx.stx_mnt_id,
                                statmountFsType | statmountFsSubtype};
    alignas(8) unsigned char reply[replyHeaderSize + 512];
    if (syscall(SYS_statmount, &request, reply, sizeof reply, 0) != 0)
        return errno;

    const std::size_t replySize = readField<std::uint32_t>(reply, 0);
    const std::uint64_t mask = readField<std::uint64_t>(reply, replyMaskOffset);
    if (replySize > sizeof reply || !(mask & statmountFsType))
        return ENODATA;
    const char *fsType = replyString(reply, replySize, readField<std::uint32_t>(reply, replyFsTypeOffset));
    if (!fsType)
        return ENODATA;
    const char *subtype = nullptr;
    if (mask & statmountFsSubtype) {
        subtype = replyString(reply, replySize, readField<std::uint32_t>(reply, replyFsSubtypeOffset));
        if (subtype && !*subtype)
            subtype = nullptr;
    } else if (std::strncmp(fsType, "fuse", 4) == 0) {
        // Kernels before 6.13 do not tell a fuse mount's subtype.
        return ENODATA;
    }
    return joinType(fsType, subtype, type, capacity);
}

int mountinfoType(const char *mountinfoPath, unsigned long long mountId, unsigned major,
                  unsigned minor, char *type, std::size_t capacity)
{
    std::FILE *table = std::fopen(mountinfoPath, "re");
    if (!table)
        return errno;
    char *line = nullptr;
    std::size_t lineCapacity = 0;
    int result = ENODEV;
    while (getline(&line, &lineCapacity, table) > 0) {
        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        char *save = nullptr;
        char *field = strtok_r(line, " \n", &save);
        int index = 0;
        bool matches = false;
        const char *fsType = nullptr;
        for (; field; field = strtok_r(nullptr, " \n", &save), ++index) {
            if (index == 0 && mountId != 0) {
                char *end;
                matches = std::strtoull(field, &end, 10) == mountId && *end == '\0';
                if (!matches)
                    break;
            } else if (index == 2 && mountId == 0) {
                char *end;
                const unsigned long lineMajor = std::strtoul(field, &end, 10);
                const unsigned long lineMinor = *end == ':' ? std::strtoul(end + 1, &end, 10) : 0;
                matches = *end == '\0' && field[0] != ':' && lineMajor == major &&
                          lineMinor == minor;
                if (!matches)
                    break;
            } else if (index >= 6 && std::strcmp(field, "-") == 0) {
                fsType = strtok_r(nullptr, " \n", &save);
                break;
            }
        }
        if (matches && fsType) {
            char name[256];
            if (std::snprintf(name, sizeof name, "%s", fsType) >= static_cast<int>(sizeof name)) {
                result = ENAMETOOLONG;
                continue;
            }
            unescape(name);
            result = joinType(name, nullptr, type, capacity);
        }
    }
    const int readError = std::ferror(table) ? errno : 0;
    std::free(line);
    std::fclose(table);
    return readError ? readError : result;
}

int mountTableType(int fd, char *type, std::size_t capacity)
{
    // The mount id names the mount exactly. The device number is the last
    // resort: on btrfs a subvolume's files carry a device of their own that
    // the table does not show.
    struct statx stx;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) == 0) {
        const unsigned long long mountId = (stx.stx_mask & STATX_MNT_ID) ? stx.stx_mnt_id : 0;
        return mountinfoType("/proc/self/mountinfo", mountId, stx.stx_dev_major, stx.stx_dev_minor,
                             type, capacity);
    }
    struct stat st;
    if (fstat(fd, &st) != 0)
        return errno;
    return mountinfoType("/proc/self/mountinfo", 0, major(st.st_dev), minor(st.st_dev), type, capacity);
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
    int err = 0;
    if (fstatvfs(fd, &info) != 0) {
        err = errno;
    } else if (ioctl(fd, FS_IOC_GETFSLABEL, label) != 0) {
        // No label support (tmpfs, overlay) is an empty label.
        if (errno == ENOTTY || errno == EINVAL)
            label[0] = '\0';
        else
            err = errno;
    }
    // Where the kernel or a sandbox refuses the direct question, the mount
    // table answers it.
    if (!err && statmountType(fd, fsType, sizeof fsType) != 0)
        err = mountTableType(fd, fsType, sizeof fsType);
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
        *volumeSerialNumber = static_cast<DWORD>(info.f_fsid);
    if (maximumComponentLength)
        *maximumComponentLength = static_cast<DWORD>(info.f_namemax);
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
