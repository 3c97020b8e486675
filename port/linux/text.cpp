// One buffer for every file the layer reads (the program has one thread).
#include "text.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace volume {
namespace {

// A mountinfo line holds two paths of at most 4,096 bytes, each byte at most
// four when escaped.
char buffer[65536];

// A byte's first octal digit goes only to 3, since \377 is already 255, so callers pass the
// highest digit each position may hold.
bool isOctal(char c, char highest)
{
    return c >= '0' && c <= highest;
}

} // namespace

int readLines(const char *path, bool (*take)(char *line, std::size_t length, void *context),
              void *context, LongLines longLines)
{
    // Never waits at a FIFO where a record should be: the records are files.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    int result = 0;
    std::size_t held = 0;
    bool skipping = false; // within a line too long, up to its newline
    for (bool atEnd = false, stopped = false; !atEnd && !stopped;) {
        const ssize_t got = read(fd, buffer + held, sizeof buffer - 1 - held);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result = errno;
            break;
        }
        held += static_cast<std::size_t>(got);
        atEnd = got == 0;
        char *line = buffer;
        if (skipping) {
            char *newline = static_cast<char *>(std::memchr(buffer, '\n', held));
            if (!newline) {
                held = 0;
                continue;
            }
            skipping = false;
            line = newline + 1;
        }
        char *filled = buffer + held;
        if (atEnd && filled > line && filled[-1] != '\n')
            *filled++ = '\n'; // the last line, unended
        for (char *end; !stopped && (end = static_cast<char *>(std::memchr(line, '\n', filled - line)));
             line = end + 1) {
            *end = '\0';
            stopped = take(line, static_cast<std::size_t>(end - line), context);
        }
        held = static_cast<std::size_t>(filled - line);
        if (!stopped && held == sizeof buffer - 1) {
            result = EOVERFLOW; // a line no buffer here can hold
            if (longLines == LongLines::stop)
                break;
            skipping = true;
            held = 0;
            continue;
        }
        std::memmove(buffer, line, held);
    }
    close(fd);
    return result;
}

void unescapeOctal(char *text)
{
    char *to = text;
    for (const char *from = text; *from;) {
        // The tests stop at the first mismatch, so a NUL ends them before anything past it is
        // read. \040 gives 0 << 6 | 4 << 3 | 0 = 32, a space; writing never overtakes reading.
        if (from[0] == '\\' && isOctal(from[1], '3') && isOctal(from[2], '7') && isOctal(from[3], '7')) {
            *to++ = static_cast<char>((from[1] - '0') << 6 | (from[2] - '0') << 3 | (from[3] - '0'));
            from += 4;
        } else {
            *to++ = *from++;
        }
    }
    *to = '\0';
}

int decodeHexEscapes(const char *value, std::size_t length, char *out, std::size_t capacity)
{
    std::size_t count = 0;
    // A value too long is still read to its end, so that an ill-formed one is
    // refused as such whatever room it is given.
    bool fits = capacity > 0;
    for (std::size_t i = 0; i < length; ++i) {
        int byte = static_cast<unsigned char>(value[i]);
        if (byte == '\\') {
            // An escape needs three more bytes within length: at i = 0, a length of 4 is just
            // enough.
            if (i + 3 >= length || value[i + 1] != 'x')
                return EILSEQ;
            const int high = hexDigit(value[i + 2]), low = hexDigit(value[i + 3]);
            if (high < 0 || low < 0)
                return EILSEQ;
            byte = high << 4 | low;
            i += 3;
        }
        if (byte == 0)
            return EILSEQ;
        // Keeps room for the NUL. Once this holds, count stays put, so no later byte is written.
        if (count + 1 >= capacity)
            fits = false;
        else
            out[count++] = static_cast<char>(byte);
    }
    if (!fits)
        return ENAMETOOLONG;
    out[count] = '\0';
    return 0;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

TextBuilder::TextBuilder(char *out, std::size_t capacity)
    : out_(out), capacity_(capacity), length_(0), overflow_(capacity == 0)
{
    if (capacity_)
        out_[0] = '\0';
}

TextBuilder &TextBuilder::add(const char *text, std::size_t length)
{
    // length_ stays below capacity_ unless overflow_ is set, so the subtraction cannot wrap. With
    // capacity 8 and 5 held, 2 more bytes fit but 3 do not, as the NUL needs one.
    if (overflow_ || length >= capacity_ - length_) {
        overflow_ = true;
        return *this;
    }
    std::memcpy(out_ + length_, text, length);
    length_ += length;
    out_[length_] = '\0';
    return *this;
}

TextBuilder &TextBuilder::add(const char *text)
{
    // Its end sought only as far as it could fit, then copied at once (mount
    // options run to hundreds of bytes); memchr is an import already.
    if (overflow_)
        return *this;
    const void *end = std::memchr(text, '\0', capacity_ - length_);
    if (!end) {
        overflow_ = true;
        return *this;
    }
    return add(text, static_cast<std::size_t>(static_cast<const char *>(end) - text));
}

TextBuilder &TextBuilder::addDecimal(unsigned long long value)
{
    // The largest 64-bit value has 20 digits. They are filled from the end, and zero still yields
    // one.
    char digits[20];
    std::size_t count = sizeof digits;
    do {
        digits[--count] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    return add(digits + count, sizeof digits - count);
}

int TextBuilder::finish()
{
    if (!overflow_)
        return 0;
    if (capacity_)
        out_[0] = '\0';
    return ENAMETOOLONG;
}

} // namespace volume
