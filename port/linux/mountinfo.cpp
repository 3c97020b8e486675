// The mount tables in /proc: the type name of a mount found by its id or by
// its device.
#include "mountinfo.h"

#include <cerrno>
#include <cstring>

#include "text.h"

namespace volume {
namespace {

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

// The names after a matching line's separator: its type, and where wanted
// its super options. Apart from the reading of every line, which stays lean.
[[gnu::noinline]] int copyNames(char *cursor, char *type, std::size_t capacity, SuperOptions *options)
{
    char *fsType = nextField(cursor);
    if (!fsType)
        return -1;
    unescapeOctal(fsType);
    if (options) {
        // Kept escaped, as statmount gives them: a comma inside a value (a
        // subvolume's path) is \054 there, not a separator.
        char *source = nextField(cursor);
        if (source) {
            unescapeOctal(source);
            options->sourceKnown = TextBuilder(options->source, sizeof options->source).add(source).finish() == 0;
        }
        const char *superOptions = nextField(cursor);
        options->known = superOptions && keepOptions(superOptions, *options) == 0;
    }
    if (TextBuilder(type, capacity).add(fsType).finish() == 0)
        return 0;
    // A FUSE name longer than the report prints whole: the kernel's type.
    std::size_t base = 0;
    while (fsType[base] && fsType[base] != '.')
        ++base;
    return fsType[base] && base > 0 ? TextBuilder(type, capacity).add(fsType, base).finish() : ENAMETOOLONG;
}

// One mountinfo line: id parent major:minor root mountpoint options
// [optional...] - fstype source superoptions. For the mount with this id, or
// where the id is not known, with this device: 0 with its type name copied,
// or an errno. -1 for any other mount.
int matchMount(char *line, unsigned long long mountId, unsigned major, unsigned minor,
               char *type, std::size_t capacity, SuperOptions *options)
{
    char *cursor = line;
    const char *field = nextField(cursor);
    unsigned long long id, lineMajor, lineMinor;
    if (!field || !readDecimal(field, '\0', id) || (mountId != 0 && id != mountId))
        return -1;
    nextField(cursor);
    field = nextField(cursor);
    if (!field || !readDecimal(field, ':', lineMajor) || (mountId == 0 && lineMajor != major) ||
        !readDecimal(++field, '\0', lineMinor) || (mountId == 0 && lineMinor != minor))
        return -1;
    for (int index = 3; (field = nextField(cursor)); ++index) {
        if (index >= 6 && field[0] == '-' && field[1] == '\0')
            return copyNames(cursor, type, capacity, options);
    }
    return -1;
}

struct Search {
    unsigned long long mountId;
    unsigned major, minor;
    char *type;
    std::size_t capacity;
    SuperOptions *options;
    int result;
};

bool takeMount(char *line, std::size_t, void *context)
{
    Search &s = *static_cast<Search *>(context);
    const int found = matchMount(line, s.mountId, s.major, s.minor, s.type, s.capacity, s.options);
    if (found >= 0)
        s.result = found;
    // Every line is read: a later mount on the same point hides an earlier one.
    return false;
}

} // namespace

int mountinfoType(const char *path, unsigned long long mountId, unsigned major, unsigned minor,
                  char *type, std::size_t capacity, SuperOptions *options)
{
    Search search = {mountId, major, minor, type, capacity, options, ENODEV};
    if (options)
        options->known = options->sourceKnown = false;
    // A mount path may be longer than PATH_MAX, and its line longer than any
    // buffer here: such a line is passed over, and a match among the rest
    // stands, since no line passed over could name another type for it (ids
    // are unique, and a device's mounts share one superblock).
    const int err = readLines(path, takeMount, &search, LongLines::skip);
    if (err == EOVERFLOW && search.result != ENODEV)
        return search.result;
    return err ? err : search.result;
}

namespace {

// Whether some option is text whole, or where withValue, text and "=".
bool findOption(const char *options, const char *text, bool withValue)
{
    for (const char *start = options; *start;) {
        const char *end = start;
        while (*end && *end != ',')
            ++end;
        std::size_t length = 0;
        while (text[length] && start + length < end && start[length] == text[length])
            ++length;
        if (!text[length] && (withValue ? start + length < end && start[length] == '=' : start + length == end))
            return true;
        start = *end ? end + 1 : end;
    }
    return false;
}

} // namespace

namespace {

// The keys of the options some question reads (fs_abilities); a question
// of another option adds its key here.
const char keptKeys[][20] = {"caseinsensitive", "casemixed", "casesensitive", "compress_algorithm", "dax",
                             "iocharset",       "nodatacow", "nodatasum",     "sparse"};

} // namespace

int keepOptions(const char *all, SuperOptions &options)
{
    TextBuilder out(options.text, sizeof options.text);
    bool first = true;
    for (const char *start = all; *start;) {
        const char *end = start;
        while (*end && *end != ',')
            ++end;
        const char *key = start;
        while (key < end && *key != '=')
            ++key;
        const std::size_t keyLength = static_cast<std::size_t>(key - start);
        for (const char *kept : keptKeys) {
            if (std::strncmp(kept, start, keyLength) == 0 && kept[keyLength] == '\0') {
                out.add(first ? "" : ",").add(start, static_cast<std::size_t>(end - start));
                first = false;
                break;
            }
        }
        start = *end ? end + 1 : end;
    }
    const int err = out.finish();
    options.known = err == 0;
    return err;
}

bool hasOption(const char *options, const char *option)
{
    return findOption(options, option, false);
}

bool hasOptionKey(const char *options, const char *key)
{
    return findOption(options, key, true);
}

} // namespace volume
