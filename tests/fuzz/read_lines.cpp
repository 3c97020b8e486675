// The line reader on lines of every length around its buffer (65,536 bytes,
// one kept for the NUL), with and without a final newline: every line it hands
// over is the next line of a plain split, and at the first line longer than
// 65,534 bytes it fails with EOVERFLOW, there (stop) or once it has handed
// over every other line (skip).
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "text.h"

namespace {

struct Seen {
    const std::vector<std::string> *lines;
    std::size_t count, stopAt;
};

bool take(char *line, std::size_t length, void *context)
{
    Seen &s = *static_cast<Seen *>(context);
    FUZZ_CHECK(s.count < s.lines->size(), "a line past the last");
    const std::string &expected = (*s.lines)[s.count];
    FUZZ_CHECK(length == expected.size() && std::memcmp(line, expected.data(), length) == 0 &&
                   line[length] == '\0',
               "a line unlike the plain split's");
    return s.count++ == s.stopAt;
}

} // namespace

// The input describes the file: a byte of flags (a final newline; stop after
// the line the next byte names; pass over lines too long), then two bytes a line: its length, by kind
// (short, around half the buffer, around the longest line, or up to 16 KiB),
// and its filling byte.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const bool finalNewline = data[0] & 1;
    const std::size_t stopAt = data[0] & 2 ? data[1] : SIZE_MAX;
    const volume::LongLines longLines = data[0] & 4 ? volume::LongLines::skip : volume::LongLines::stop;
    std::string file;
    for (std::size_t i = 2; i + 2 < size && i < 2 + 3 * 12; i += 3) {
        const unsigned v = data[i] << 8 | data[i + 1];
        std::size_t length = 0;
        switch (v >> 14) {
        case 0: length = v & 0xFF; break;
        case 1: length = 65534 + (v & 0xF) - 8; break;
        case 2: length = 32767 + (v & 0xF) - 8; break;
        default: length = v & 0x3FFF; break;
        }
        const char fill = data[i + 2] == '\n' ? 'x' : static_cast<char>(data[i + 2]);
        if (i > 2)
            file += '\n';
        file += std::string(length, fill);
    }
    if (finalNewline)
        file += '\n';

    // The lines handed over, in order: those of a plain split up to the stop
    // or the first line too long, or, passing over those, every other one.
    std::vector<std::string> lines;
    std::size_t delivered = 0;
    int expected = 0;
    bool ended = false;
    for (std::size_t at = 0; at < file.size() && !ended;) {
        std::size_t end = file.find('\n', at);
        if (end == std::string::npos)
            end = file.size();
        const std::string line = file.substr(at, end - at);
        at = end + 1;
        if (line.size() > 65534) {
            expected = EOVERFLOW;
            ended = longLines == volume::LongLines::stop;
            continue;
        }
        lines.push_back(line);
        ended = delivered++ == stopAt;
    }

    Seen seen = {&lines, 0, stopAt};
    const int result = volume::readLines(fuzz::asFile(file.data(), file.size()), take, &seen, longLines);
    FUZZ_CHECK(result == expected, "EOVERFLOW where a line longer than 65,534 bytes was met");
    FUZZ_CHECK(seen.count == delivered, "every line up to the stop or the line too long");
    return 0;
}
