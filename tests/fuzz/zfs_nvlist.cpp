// The packed nvlists /dev/zfs answers in, of any bytes, read from an exactly
// sized copy (so a read outside it is caught): each path the program follows
// either ends in a value inside the bytes or is refused, and nesting as deep
// as the bytes can hold ends.
#include <cerrno>
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "zfs_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<unsigned char> packed(data, data + size);
    static const char *const compression[] = {"compression", "value"};
    static const char *const cloning[] = {"feature_stats", "com.fudosecurity:block_cloning"};
    static const char *const sensitivity[] = {"casesensitivity"};
    static const char *const deep[] = {"a", "a", "a", "a", "a", "a", "a", "a"};
    struct Path {
        const char *const *names;
        std::size_t depth;
    } paths[] = {{compression, 2}, {cloning, 2}, {sensitivity, 1}, {deep, 8}};
    for (const Path &path : paths) {
        volume::NvValue value = {};
        const int result = volume::nvlistFind(size ? packed.data() : nullptr, size, path.names, path.depth, value);
        FUZZ_CHECK(result == 0 || result == ENOENT || result == EINVAL, "an nvlist read failed otherwise");
        FUZZ_CHECK(result != 0 || value.type != 8 || size >= 16 + 8, "a number found in too few bytes");
    }
    return 0;
}
