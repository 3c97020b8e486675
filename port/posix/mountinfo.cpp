// The mount tables in /proc: the type name of a mount found by its id or by
// its device.
#include "mountinfo.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "fs_type.h"
#include "line_reader.h"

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
    struct Search {
        unsigned long long mountId;
        unsigned major, minor;
        char *type;
        std::size_t capacity;
        int result;
    } search = {mountId, major, minor, type, capacity, ENODEV};
    // Every line is read: a later mount on the same point hides an earlier one.
    const int err = readLines(
        mountinfoPath,
        [](char *line, std::size_t, void *context) {
            Search &s = *static_cast<Search *>(context);
            const int found = matchMount(line, s.mountId, s.major, s.minor, s.type, s.capacity);
            if (found >= 0)
                s.result = found;
            return false;
        },
        &search);
    return err ? err : search.result;
}

int mountTableType(int fd, char *type, std::size_t capacity)
{
    // The mount id names the mount exactly. The device number is the last
    // resort: on btrfs a subvolume's files carry a device of their own that
    // the table does not show.
    unsigned long long mountId = 0;
    unsigned major = 0, minor = 0;
    const int err = mountKey(fd, mountId, major, minor);
    if (err)
        return err;
    return mountinfoType("/proc/self/mountinfo", mountId, major, minor, type, capacity);
}

} // namespace volume
