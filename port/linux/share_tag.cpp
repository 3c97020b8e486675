// The serial of a virtiofs mount. It has no UUID and no f_fsid, and its
// device number is an anonymous one, new at each mount; its tag is what the
// host named the export, the same at each mount of it, and the kernel
// refuses a second device of a tag it has.
#include "share_tag.h"

#include <cstring>

#include "text.h"

namespace volume {
namespace {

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

struct Search {
    unsigned long long mountId;
    unsigned major, minor;
    char *source;
    std::size_t capacity;
    int result;
};

// id parent major:minor root mountpoint options [optional...] - fstype
// source superoptions
bool takeMount(char *line, std::size_t, void *context)
{
    Search &s = *static_cast<Search *>(context);
    char *cursor = line;
    const char *field = nextField(cursor);
    unsigned long long id, major, minor;
    if (!field || !readDecimal(field, '\0', id) || (s.mountId != 0 && id != s.mountId))
        return false;
    nextField(cursor);
    field = nextField(cursor);
    if (!field || !readDecimal(field, ':', major) || !readDecimal(++field, '\0', minor) ||
        (s.mountId == 0 && (major != s.major || minor != s.minor)))
        return false;
    for (int index = 3; (field = nextField(cursor)); ++index) {
        if (index >= 6 && field[0] == '-' && field[1] == '\0') {
            // A line of another type is not this mount's (a chroot's table
            // may be anyone's writing).
            const char *type = nextField(cursor);
            char *source = nextField(cursor);
            if (!type || std::strcmp(type, "virtiofs") != 0 || !source)
                return false;
            unescapeOctal(source);
            s.result = TextBuilder(s.source, s.capacity).add(source).finish();
            break;
        }
    }
    // Every line is read: a later mount on the same point hides an earlier one.
    return false;
}

} // namespace

std::uint32_t tagSerial(const char *tag)
{
    std::uint32_t hash = 2166136261U;
    for (; *tag; ++tag)
        hash = (hash ^ static_cast<unsigned char>(*tag)) * 16777619U;
    return hash;
}

int mountinfoSource(const char *path, unsigned long long mountId, unsigned major, unsigned minor, char *source,
                    std::size_t capacity)
{
    Search search = {mountId, major, minor, source, capacity, ENODEV};
    const int err = readLines(path, takeMount, &search, LongLines::skip);
    if (err == EOVERFLOW && search.result != ENODEV)
        return search.result;
    return err ? err : search.result;
}

int shareTagSerial(int fd, const MountFacts &mount, std::uint32_t &serial)
{
    serial = 0;
    std::uint64_t id = mount.idKind == MountIdKind::old ? mount.mountId : 0;
    if (mount.idKind == MountIdKind::unique && !oldMountId(fd, id))
        id = 0;
    if (id == 0 && !mount.haveDevice)
        return 0;
    // A tag is at most 36 bytes; a longer source is no tag.
    char tag[37];
    int err = mountinfoSource("/proc/self/mountinfo", id, mount.major, mount.minor, tag, sizeof tag);
    if (err == ENODEV || err == EOVERFLOW || recordMissing(err))
        err = mountinfoSource("/proc/1/mountinfo", id, mount.major, mount.minor, tag, sizeof tag);
    if (err == 0) {
        serial = tagSerial(tag);
        return 0;
    }
    return err == ENODEV || err == EOVERFLOW || err == ENAMETOOLONG || err == EISDIR || err == EINVAL ||
                   recordMissing(err)
               ? 0
               : err;
}

} // namespace volume
