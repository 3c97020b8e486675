// udev's database entry and its \xNN escapes: each value read matches a plain
// reading of the same bytes, and is one udev could have written.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device_record.h"
#include "fuzz_input.h"
#include "text.h"

namespace {

// The last "E:KEY=" line's raw value, split plainly (udev's own reading of
// its record: a later line replaces the property); false where none.
bool rawValue(const std::string &entry, const std::string &key, std::string &value)
{
    const std::string start = "E:" + key + "=";
    bool found = false;
    for (std::size_t at = 0; at < entry.size();) {
        std::size_t end = entry.find('\n', at);
        if (end == std::string::npos)
            end = entry.size();
        if (entry.compare(at, start.size(), start) == 0 && end - at >= start.size()) {
            value = entry.substr(at + start.size(), end - at - start.size());
            found = true;
        }
        at = end + 1;
    }
    return found;
}

// udev's escapes undone, read from the rule itself: \x and two hexadecimal
// digits is one byte; any other backslash, and any NUL, is refused.
int reference(const std::string &value, std::string &bytes)
{
    static const char digits[] = "0123456789abcdef0123456789ABCDEF";
    bytes.clear();
    for (std::size_t i = 0; i < value.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(value[i]);
        if (byte == '\\') {
            if (value.size() - i < 4 || value[i + 1] != 'x')
                return EILSEQ;
            const char *high = value[i + 2] ? std::strchr(digits, value[i + 2]) : nullptr;
            const char *low = value[i + 3] ? std::strchr(digits, value[i + 3]) : nullptr;
            if (!high || !low)
                return EILSEQ;
            byte = static_cast<unsigned char>((high - digits) % 16 * 16 + (low - digits) % 16);
            i += 3;
        }
        if (byte == 0)
            return EILSEQ;
        bytes += static_cast<char>(byte);
    }
    return 0;
}

// The bytes as udev might write them, most warily: every byte that is not
// plain printable ASCII, and every backslash, as \xNN.
std::string escaped(const char *bytes)
{
    std::string out;
    for (; *bytes; ++bytes) {
        const unsigned char c = static_cast<unsigned char>(*bytes);
        if (c < 0x20 || c > 0x7E || c == '\\') {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// One value's result against the plain reading; a value read must also
// survive udev's escaping unchanged.
void check(const std::string &entry, const char *key, int result, const char *out, std::size_t capacity)
{
    std::string raw, bytes;
    const bool present = rawValue(entry, key, raw);
    int expected = present ? reference(raw, bytes) : ENOENT;
    if (expected == 0 && bytes.size() >= capacity)
        expected = ENAMETOOLONG;
    if (result != expected) {
        std::fprintf(stderr, "%s: ours %d, plain reading %d\n", key, result, expected);
        fuzz::broken("a udev value read unlike its plain reading");
    }
    if (result) {
        FUZZ_CHECK(out[0] == '\0', "a value left behind after a failure");
        return;
    }
    FUZZ_CHECK(std::strlen(out) < capacity && bytes == out, "a udev value's bytes");
    const std::string again = escaped(out);
    char back[1024];
    FUZZ_CHECK(volume::decodeHexEscapes(again.data(), again.size(), back, sizeof back) == 0 &&
                   std::strcmp(back, out) == 0,
               "a value escaped as udev escapes does not decode back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string entry(reinterpret_cast<const char *>(data), size);

    // The decoder alone, on an exactly sized copy (so a read past its length
    // is caught), into an exactly sized room of a capacity the input picks.
    if (size > 0) {
        const std::size_t capacity = data[0] % 64;
        std::vector<char> value(data + 1, data + size);
        std::vector<char> room(capacity);
        const int result = volume::decodeHexEscapes(value.data(), value.size(), room.data(), capacity);
        std::string bytes;
        int expected = reference(std::string(value.begin(), value.end()), bytes);
        if (expected == 0 && bytes.size() >= capacity)
            expected = ENAMETOOLONG;
        FUZZ_CHECK(result == expected, "decodeHexEscapes against the plain rule");
        FUZZ_CHECK(result != 0 || bytes == room.data(), "decodeHexEscapes's bytes");
    }

    // The record, both values in one reading, and each looked for alone.
    const char *path = fuzz::asFile(data, size);
    char label[256], uuid[64];
    volume::UdevProperty both[] = {{"ID_FS_LABEL_ENC", label, sizeof label, 0},
                                   {"ID_FS_UUID", uuid, sizeof uuid, 0}};
    volume::udevProperties(path, both, 2);
    check(entry, "ID_FS_LABEL_ENC", both[0].result, label, sizeof label);
    check(entry, "ID_FS_UUID", both[1].result, uuid, sizeof uuid);
    for (volume::UdevProperty &property : both) {
        volume::UdevProperty alone = {property.key, property.out, property.capacity, 0};
        volume::udevProperties(path, &alone, 1);
        check(entry, alone.key, alone.result, alone.out, alone.capacity);
    }
    return 0;
}
