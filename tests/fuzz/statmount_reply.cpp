// statmount's reply, of any size and with any offsets, read from an exactly
// sized copy (so a read outside it is caught), against what its layout says:
// its type, its file system's options, and the mount's source.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fs_type.h"
#include "fuzz_input.h"

namespace {

// The string at offset in the reply's string area (after its 512-byte
// header), where it ends inside the reply.
bool replyString(const std::vector<unsigned char> &reply, std::uint32_t offset, std::string &text)
{
    for (std::size_t at = 512 + std::size_t{offset}; at < reply.size(); ++at) {
        if (!reply[at])
            return true;
        text += static_cast<char>(reply[at]);
    }
    return false;
}

template <typename T> T field(const std::vector<unsigned char> &reply, std::size_t offset)
{
    T value;
    std::memcpy(&value, reply.data() + offset, sizeof value);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<unsigned char> reply(data, data + size);
    int expected = ENODATA;
    std::string type, subtype;
    if (size >= 512) {
        const std::uint64_t mask = field<std::uint64_t>(reply, 8);
        if ((mask & 0x20) && replyString(reply, field<std::uint32_t>(reply, 36), type)) {
            const bool told = mask & 0x100;
            if (told && !replyString(reply, field<std::uint32_t>(reply, 120), subtype))
                subtype.clear();
            const bool known = (mask & 0x1000) && (field<std::uint64_t>(reply, 144) & 0x100);
            if (told || known || type.compare(0, 4, "fuse") != 0)
                expected = 0;
        }
    }
    const std::string whole = subtype.empty() ? type : type + "." + subtype;
    // Every capacity around the name's length, each an exactly sized room:
    // the whole name where it fits, else the type alone.
    for (std::size_t capacity : {std::size_t{0}, type.size(), type.size() + 1, whole.size(), whole.size() + 1,
                                 std::size_t{256}}) {
        std::vector<char> room(capacity);
        const int result = volume::statmountReplyType(size ? reply.data() : nullptr, size, room.data(), capacity);
        const std::string &name = whole.size() < capacity ? whole : type;
        const int want = expected == 0 && name.size() >= capacity ? ENAMETOOLONG : expected;
        FUZZ_CHECK(result == want, "a statmount reply read unlike its layout");
        FUZZ_CHECK(result != 0 || name == room.data(), "a statmount reply's type");
    }
    // The file system's options, by their own bit and offset: those whose
    // key a question reads.
    std::string options, kept;
    int optionsExpected = ENODATA;
    if (size >= 512 && (field<std::uint64_t>(reply, 8) & 0x80) &&
        replyString(reply, field<std::uint32_t>(reply, 4), options)) {
        for (std::size_t start = 0; start <= options.size();) {
            std::size_t end = options.find(',', start);
            end = end == std::string::npos ? options.size() : end;
            const std::string option = options.substr(start, end - start);
            const std::string key = option.substr(0, option.find('='));
            for (const char *read : {"caseinsensitive", "casemixed", "casesensitive", "compress_algorithm", "dax",
                                     "iocharset", "nodatacow", "nodatasum", "sparse"})
                if (key == read)
                    kept += (kept.empty() ? "" : ",") + option;
            start = end + 1;
        }
        optionsExpected = kept.size() >= sizeof volume::SuperOptions{}.text ? ENAMETOOLONG : 0;
    }
    volume::SuperOptions read = {};
    const int result = volume::statmountReplyOptions(size ? reply.data() : nullptr, size, read);
    FUZZ_CHECK(result == optionsExpected, "a statmount reply's options read unlike its layout");
    FUZZ_CHECK(result != 0 || kept == read.text, "a statmount reply's options");
    // The mount's source, by its bit (0x200) and offset (124).
    std::string source;
    int sourceExpected = ENODATA;
    if (size >= 512 && (field<std::uint64_t>(reply, 8) & 0x200) &&
        replyString(reply, field<std::uint32_t>(reply, 124), source))
        sourceExpected = source.size() >= sizeof volume::SuperOptions{}.source ? ENAMETOOLONG : 0;
    const int sourceResult = volume::statmountReplySource(size ? reply.data() : nullptr, size, read);
    FUZZ_CHECK(sourceResult == sourceExpected, "a statmount reply's source read unlike its layout");
    FUZZ_CHECK(sourceResult != 0 || source == read.source, "a statmount reply's source");
    return 0;
}
