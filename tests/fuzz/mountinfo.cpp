// The mountinfo reader against libmount: the type of the mount found by id
// and by device, for every id and device the table's lines name.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <libmount/libmount.h>
#include <sys/sysmacros.h>

#include "fuzz_input.h"
#include "mountinfo.h"
#include "text.h"

namespace {

// libmount guesses a table's format from its first line and reads the rest
// as that (fstab, if the line does not start with two numbers); the kernel's
// tables are always mountinfo, and ours reads nothing else. Both are given
// the same well-formed first line, so both read every line of the input as
// mountinfo.
const char firstLine[] = "1 1 0:1 / / rw - rootfs rootfs rw\n";

int skipBadLine(libmnt_table *, const char *, int)
{
    return 1; // as ours does: a line that is not a mount names none
}

struct Device {
    unsigned major, minor;
};

// Every id and major:minor the lines could name, read loosely (the first and
// the third field), so that a line either reader misses is asked about too.
void candidates(const std::string &table, std::vector<unsigned long long> &ids,
                std::vector<Device> &devices)
{
    std::size_t start = 0;
    while (start < table.size() && ids.size() < 64) {
        std::size_t end = table.find('\n', start);
        if (end == std::string::npos)
            end = table.size();
        const std::string line = table.substr(start, end - start);
        start = end + 1;
        std::vector<std::string> fields;
        for (std::size_t at = 0; at < line.size() && fields.size() < 3;) {
            const std::size_t next = line.find_first_of(" \t", at);
            const std::size_t stop = next == std::string::npos ? line.size() : next;
            if (stop > at)
                fields.push_back(line.substr(at, stop - at));
            at = stop + 1;
        }
        if (!fields.empty())
            ids.push_back(std::strtoull(fields[0].c_str(), nullptr, 10));
        unsigned major, minor;
        if (fields.size() == 3 && std::sscanf(fields[2].c_str(), "%u:%u", &major, &minor) == 2)
            devices.push_back({major, minor});
    }
}

// How a line differs from the kernel's form; docs/testing.md says how each reader
// reads such lines, and why they may differ there.
enum Flaw {
    wellFormed,
    fieldCount, // fields missing or over (none after the type, say)
    number,     // a number with a sign, other bytes or past its range
    blank,      // a raw tab or NUL, or an empty field (runs of spaces)
    escape,     // a backslash that starts no \ooo escape of a byte but NUL
    trailing,   // a carriage return, vertical tab or form feed ending the line
    flaws
};
const char *const flawNames[flaws] = {"none", "fields missing or over", "numbers not plain",
                                      "raw tabs, NULs or runs of spaces", "escapes of no byte",
                                      "white space ending the line"};

// A field as the kernel writes one: no byte it escapes (space, tab, newline,
// backslash) raw, and each backslash the start of a \ooo escape of a byte.
Flaw fieldFlaw(const std::string &field, bool mayBeEmpty)
{
    if (field.empty())
        return mayBeEmpty ? wellFormed : blank;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\0' || c == '\t')
            return blank;
        if (c == '\\') {
            if (i + 3 >= field.size() || field[i + 1] < '0' || field[i + 1] > '3' ||
                field[i + 2] < '0' || field[i + 2] > '7' || field[i + 3] < '0' ||
                field[i + 3] > '7' || field.compare(i, 4, "\\000") == 0)
                return escape;
            i += 3;
        }
    }
    return wellFormed;
}

bool plainNumber(const std::string &text, unsigned long long largest)
{
    if (text.empty() || text.size() > 10)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return std::strtoull(text.c_str(), nullptr, 10) <= largest;
}

// A line as the kernel writes one (proc(5)), its fields split at single
// spaces: id parent major:minor root mountpoint options [optional...] -
// fstype source superoptions, ids within libmount's int and numbers within
// 32 bits, the source alone possibly empty.
Flaw lineFlaw(const std::string &line)
{
    // libmount trims these from a line's end as white space; ours keeps them
    // in the last field, where the kernel leaves any byte but those it escapes.
    if (!line.empty() && (line.back() == '\r' || line.back() == '\v' || line.back() == '\f'))
        return trailing;
    std::vector<std::string> fields;
    for (std::size_t at = 0;;) {
        const std::size_t space = line.find(' ', at);
        fields.push_back(line.substr(at, space == std::string::npos ? std::string::npos : space - at));
        if (space == std::string::npos)
            break;
        at = space + 1;
    }
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-")
        ++separator;
    if (separator + 4 != fields.size())
        return fieldCount;
    const std::string &device = fields[2];
    const std::size_t colon = device.find(':');
    if (!plainNumber(fields[0], INT_MAX) || !plainNumber(fields[1], INT_MAX) ||
        colon == std::string::npos || !plainNumber(device.substr(0, colon), UINT_MAX) ||
        !plainNumber(device.substr(colon + 1), UINT_MAX))
        return number;
    for (std::size_t i = 3; i < fields.size(); ++i) {
        const Flaw flaw = i == separator ? wellFormed : fieldFlaw(fields[i], i == separator + 2);
        if (flaw != wellFormed)
            return flaw;
    }
    return wellFormed;
}

// The table without its lines of the flaw given (or of any flaw).
std::string withoutFlaw(const std::string &table, Flaw dropped)
{
    std::string kept;
    for (std::size_t start = 0; start < table.size();) {
        std::size_t end = table.find('\n', start);
        if (end == std::string::npos)
            end = table.size();
        const std::string line = table.substr(start, end - start);
        const Flaw flaw = lineFlaw(line);
        if (flaw == wellFormed || (dropped != flaws && flaw != dropped))
            kept += line + "\n";
        start = end + 1;
    }
    return kept;
}

// One table as both readers see it.
class Tables {
public:
    Tables(const std::string &table, int slot)
        : table_(firstLine + table), path_(fuzz::asFile(table_.data(), table_.size(), slot)),
          tb_(mnt_new_table()), it_(mnt_new_iter(MNT_ITER_BACKWARD))
    {
        FUZZ_CHECK(tb_ && it_, "libmount's table");
        mnt_table_set_parser_errcb(tb_, skipBadLine);
        FILE *stream = fmemopen(const_cast<char *>(table_.data()), table_.size(), "r");
        FUZZ_CHECK(stream, "fmemopen");
        FUZZ_CHECK(mnt_table_parse_stream(tb_, stream, "fuzz") == 0, "libmount read the table");
        std::fclose(stream);
    }
    ~Tables()
    {
        mnt_free_iter(it_);
        mnt_unref_table(tb_);
    }
    Tables(const Tables &) = delete;
    Tables &operator=(const Tables &) = delete;

    const std::string &text() const { return table_; }
    libmnt_table *libmount() const { return tb_; }

    // Ours, and libmount's, for one query (id 0: by device). The answer is the
    // type and, after a NUL (which no name unescapes to), the super options unescaped (ours: those it keeps,
    // or "?" where it could not hold them), or "-" and the errno for none.
    std::string ours(unsigned long long id, unsigned major, unsigned minor) const
    {
        static char type[65536];
        static volume::SuperOptions options;
        const int result = volume::mountinfoType(path_, id, major, minor, type, sizeof type, &options);
        if (result)
            return "-" + std::to_string(result);
        if (!options.known)
            return std::string("=") + type + '\0' + "?";
        volume::unescapeOctal(options.text);
        return std::string("=") + type + '\0' + options.text;
    }
    std::string theirs(unsigned long long id, unsigned major, unsigned minor) const
    {
        libmnt_fs *fs = nullptr;
        if (id) {
            // The last mount with the id, as ours reads every line.
            mnt_reset_iter(it_, MNT_ITER_BACKWARD);
            while (mnt_table_next_fs(tb_, it_, &fs) == 0 &&
                   static_cast<unsigned long long>(mnt_fs_get_id(fs)) != id)
                fs = nullptr;
        } else {
            fs = mnt_table_find_devno(tb_, makedev(major, minor), MNT_ITER_BACKWARD);
        }
        if (!fs)
            return "-" + std::to_string(ENODEV);
        const char *type = mnt_fs_get_fstype(fs);
        const char *options = mnt_fs_get_fs_options(fs);
        return std::string("=") + (type ? type : "") + '\0' + (options ? options : "");
    }

private:
    std::string table_;
    const char *path_;
    libmnt_table *tb_;
    libmnt_iter *it_;
};

// How often the two were asked, and how often they differed only on lines
// no kernel writes, by the flaw that alone made them differ: said when the
// run ends.
struct Counts {
    unsigned long long queries = 0, known[flaws + 1] = {}, unescapes = 0, pastByte = 0;
    ~Counts()
    {
        std::fprintf(stderr, "unescape: %llu texts; known differences: escapes past a byte %llu\n",
                     unescapes, pastByte);
        std::fprintf(stderr, "mountinfo: %llu queries; known differences:", queries);
        for (int flaw = fieldCount; flaw <= flaws; ++flaw)
            std::fprintf(stderr, "%s %s %llu", flaw == fieldCount ? "" : ",",
                         flaw == flaws ? "several flaws together" : flawNames[flaw], known[flaw]);
        std::fprintf(stderr, "\n");
    }
} counts;

// The comma-separated parts of options.
std::vector<std::string> parts(const std::string &options)
{
    std::vector<std::string> all;
    for (std::size_t start = 0; start <= options.size();) {
        std::size_t end = options.find(',', start);
        end = end == std::string::npos ? options.size() : end;
        all.push_back(options.substr(start, end - start));
        start = end + 1;
    }
    return all;
}

// Whether two answers agree: the same type, and ours keeping only options
// libmount read too (which ones a question reads, the unit tests hold);
// options ours could not hold are not compared.
bool same(const std::string &ours, const std::string &theirs)
{
    const std::size_t bar = ours.find('\0');
    if (bar == std::string::npos || theirs.compare(0, bar + 1, ours, 0, bar + 1) != 0)
        return ours == theirs;
    const std::string kept = ours.substr(bar + 1), all = theirs.substr(bar + 1);
    if (kept == "?" || kept.empty())
        return true;
    const std::vector<std::string> read = parts(all);
    for (const std::string &part : parts(kept)) {
        bool found = false;
        for (const std::string &other : read)
            found = found || other == part;
        if (!found)
            return false;
    }
    return true;
}

// The input's table without the lines of each flaw, and without every
// flawed line, each made (and read by libmount) once, when first asked for.
class Variants {
public:
    explicit Variants(const std::string &table) : table_(table) {}

    // Whether the two agree on the table without the lines of this flaw (or
    // of any: flaws); false where it has no such line.
    bool agree(int dropped, unsigned long long id, unsigned major, unsigned minor)
    {
        std::unique_ptr<Tables> &variant = variants_[dropped];
        if (!made_[dropped]) {
            made_[dropped] = true;
            const std::string kept = withoutFlaw(table_, static_cast<Flaw>(dropped));
            if (kept.size() < table_.size())
                variant.reset(new Tables(kept, 1 + dropped));
        }
        return variant && same(variant->ours(id, major, minor), variant->theirs(id, major, minor));
    }

private:
    std::string table_;
    bool made_[flaws + 1] = {};
    std::unique_ptr<Tables> variants_[flaws + 1];
};

// Where the two differ: a known difference if they agree once the lines no
// kernel writes are gone (each reader reads those its own way), else a
// finding.
void compare(const Tables &tables, Variants &variants, unsigned long long id, unsigned major,
             unsigned minor)
{
    const std::string ours = tables.ours(id, major, minor);
    if (ours == "-" + std::to_string(EOVERFLOW))
        return; // no match, and a line longer than any table holds was passed over
    const std::string theirs = tables.theirs(id, major, minor);
    ++counts.queries;
    if (same(ours, theirs))
        return;
    if (variants.agree(flaws, id, major, minor)) {
        int cause = fieldCount;
        while (cause < flaws && !variants.agree(cause, id, major, minor))
            ++cause;
        ++counts.known[cause];
        return;
    }
    std::fprintf(stderr, "id %llu, device %u:%u: ours %s, libmount %s\n", id, major, minor,
                 ours.c_str(), theirs.c_str());
    fuzz::broken("the mountinfo reader and libmount differ");
}

// The octal escapes alone, on one field (up to a space, tab or NUL, as
// mnt_unmangle reads one) in an exactly sized copy, against libmount's
// mnt_unmangle. libmount reads \400 to \777 as a byte too, its value cut to
// eight bits (\400 a NUL that ends the text); ours leaves them as text, as no
// kernel writes them.
void unescape(const std::uint8_t *data, std::size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.substr(0, text.find_first_of(std::string(" \t\0", 3)));
    std::vector<char> ours(text.begin(), text.end());
    ours.push_back('\0');
    volume::unescapeOctal(ours.data());
    // (An empty text gives no copy at all.)
    char *copy = mnt_unmangle(text.c_str());
    FUZZ_CHECK(copy || text.empty(), "mnt_unmangle");
    const char *theirs = copy ? copy : "";
    ++counts.unescapes;
    if (std::strcmp(ours.data(), theirs) != 0) {
        bool pastByte = false;
        for (std::size_t i = 0; i + 3 < text.size() && !pastByte; ++i)
            pastByte = text[i] == '\\' && text[i + 1] >= '4' && text[i + 1] <= '7' &&
                       text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' &&
                       text[i + 3] <= '7';
        if (!pastByte) {
            std::fprintf(stderr, "unescaped: ours \"%s\", libmount \"%s\"\n", ours.data(), theirs);
            fuzz::broken("the octal unescape and libmount's differ");
        }
        ++counts.pastByte;
    }
    std::free(copy);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    unescape(data, size);
    const std::string input(reinterpret_cast<const char *>(data), size);
    const Tables tables(input, 0);
    Variants variants(input);
    std::vector<unsigned long long> ids;
    std::vector<Device> devices;
    candidates(tables.text(), ids, devices);
    libmnt_iter *it = mnt_new_iter(MNT_ITER_FORWARD);
    libmnt_fs *fs;
    while (mnt_table_next_fs(tables.libmount(), it, &fs) == 0 && ids.size() < 128) {
        ids.push_back(static_cast<unsigned long long>(mnt_fs_get_id(fs)));
        const dev_t devno = mnt_fs_get_devno(fs);
        devices.push_back({major(devno), minor(devno)});
    }
    mnt_free_iter(it);
    for (const unsigned long long id : ids) {
        // libmount keeps ids as int (the kernel's old ids are never larger).
        if (id != 0 && id <= INT_MAX)
            compare(tables, variants, id, 0, 0);
    }
    for (const Device &d : devices)
        compare(tables, variants, 0, d.major, d.minor);
    return 0;
}
