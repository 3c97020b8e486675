// sysfs's uevent DEVNAME: a name accepted is the first DEVNAME line's value,
// and "/dev/" with it, normalised as a path is, stays strictly below /dev and
// is unchanged by normalising.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device_record.h"
#include "fuzz_input.h"

namespace {

// The path with empty and "." parts dropped and each ".." taking the part
// before it away (none above /): what the kernel's lookup makes of it, links
// aside.
std::string normalised(const std::string &path)
{
    std::vector<std::string> parts;
    for (std::size_t at = 1; at <= path.size();) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string part = path.substr(at, slash - at);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    std::string out;
    for (const std::string &part : parts)
        out += "/" + part;
    return out.empty() ? "/" : out;
}

// A node name below /dev, and only there.
bool belowDev(const std::string &name)
{
    if (name.find('\0') != std::string::npos)
        return false;
    const std::string path = "/dev/" + name;
    const std::string plain = normalised(path);
    return plain == path && plain.size() > 5 && plain.compare(0, 5, "/dev/") == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const char *path = fuzz::asFile(data, size);
    char name[256];
    const int result = volume::ueventDeviceName(path, name, sizeof name);

    // The first DEVNAME line, split plainly.
    bool present = false;
    std::string value;
    for (std::size_t at = 0; at < text.size() && !present;) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(at, 8, "DEVNAME=") == 0 && end - at >= 8) {
            present = true;
            value = text.substr(at + 8, end - at - 8);
        }
        at = end + 1;
    }
    int expected = ENOENT;
    if (present)
        expected = !belowDev(value) ? EINVAL : value.size() >= sizeof name ? ENAMETOOLONG : 0;
    if (result != expected) {
        std::fprintf(stderr, "DEVNAME \"%s\": ours %d, the path's own reading %d\n", value.c_str(),
                     result, expected);
        fuzz::broken("a DEVNAME judged unlike its normalised path");
    }
    FUZZ_CHECK(result != 0 || value == name, "the name accepted is the line's");
    FUZZ_CHECK(result == 0 || name[0] == '\0', "a name left behind after a failure");
    return 0;
}
