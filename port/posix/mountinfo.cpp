// The mount tables in /proc: the type name of a mount found by its id or by
// its device, read a line at a time without the C library's streams.
#include "mountinfo.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "fs_type.h"

namespace volume {
namespace {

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

// Mount tables are read through this, whole lines at a time (the program has
// one thread). A line holds two paths of at most 4,096 bytes, each byte at
// most four when escaped.
char table[65536];

// The next space-separated field of a mountinfo line, or null at its end.
char *nextField(char *&cursor)
{
    while (*cursor == ' ')
        ++cursor;
    if (!*cursor)
        return nullptr;
    char *field = cursor;
    while (*cursor && *cursor != ' ')
        ++cursor;
    if (*cursor)
        *cursor++ = '\0';
    return field;
}

// Reads the decimal number at text, which must end at stop; false when text
// holds anything else.
bool readNumber(const char *&text, char stop, unsigned long long &value)
{
    value = 0;
    const char *start = text;
    for (; *text >= '0' && *text <= '9'; ++text) {
        const unsigned long long next = value * 10 + static_cast<unsigned>(*text - '0');
        if (next / 10 != value)
            return false;
        value = next;
    }
    return text != start && *text == stop;
}

// One mountinfo line: id parent major:minor root mountpoint options
// [optional...] - fstype source superoptions. For the mount with this id, or
// where the id is not known, with this device: 0 with its type name copied,
// or an errno. -1 for any other mount.
int matchMount(char *line, unsigned long long mountId, unsigned major, unsigned minor,
               char *type, std::size_t capacity)
{
    char *cursor = line;
    const char *field = nextField(cursor);
    unsigned long long id, lineMajor, lineMinor;
    if (!field || !readNumber(field, '\0', id) || (mountId != 0 && id != mountId))
        return -1;
    nextField(cursor);
    field = nextField(cursor);
    if (!field || !readNumber(field, ':', lineMajor) || !readNumber(++field, '\0', lineMinor))
        return -1;
    if (mountId == 0 && (lineMajor != major || lineMinor != minor))
        return -1;
    for (int index = 3; (field = nextField(cursor)); ++index) {
        if (index >= 6 && field[0] == '-' && field[1] == '\0') {
            char *fsType = nextField(cursor);
            if (!fsType)
                return -1;
            unescape(fsType);
            return joinType(fsType, nullptr, type, capacity);
        }
    }
    return -1;
}

} // namespace

int mountKey(int fd, unsigned long long &mountId, unsigned &major, unsigned &minor)
{
    struct statx stx;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) == 0) {
        mountId = (stx.stx_mask & STATX_MNT_ID) ? stx.stx_mnt_id : 0;
        major = stx.stx_dev_major;
        minor = stx.stx_dev_minor;
        return 0;
    }
    struct stat st;
    if (fstat(fd, &st) != 0)
        return errno;
    mountId = 0;
    major = major(st.st_dev);
    minor = minor(st.st_dev);
    return 0;
}


int mountinfoType(const char *mountinfoPath, unsigned long long mountId, unsigned major,
                  unsigned minor, char *type, std::size_t capacity)
{
    const int fd = open(mountinfoPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int result = ENODEV;
    std::size_t held = 0;
    for (bool atEnd = false; !atEnd;) {
        const ssize_t got = read(fd, table + held, sizeof table - 1 - held);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result = errno;
            break;
        }
        held += static_cast<std::size_t>(got);
        atEnd = got == 0;
        if (atEnd && held > 0 && table[held - 1] != '\n')
            table[held++] = '\n'; // the last line, unended
        char *line = table;
        for (char *end; (end = static_cast<char *>(std::memchr(line, '\n', table + held - line)));
             line = end + 1) {
            *end = '\0';
            const int found = matchMount(line, mountId, major, minor, type, capacity);
            if (found >= 0)
                result = found;
        }
        held = static_cast<std::size_t>(table + held - line);
        if (held == sizeof table - 1) {
            result = EOVERFLOW; // a line no table can hold
            break;
        }
        std::memmove(table, line, held);
    }
    close(fd);
    return result;
}

int mountTableType(int fd, char *type, std::size_t capacity)
{
    // The mount id names the mount exactly. The device number is the last
    // resort: on btrfs a subvolume's files carry a device of their own that
    // the table does not show.
    unsigned long long mountId;
    unsigned major, minor;
    const int err = mountKey(fd, mountId, major, minor);
    if (err)
        return err;
    return mountinfoType("/proc/self/mountinfo", mountId, major, minor, type, capacity);
}

} // namespace volume
