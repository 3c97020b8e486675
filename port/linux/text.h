// Text helpers every reader of the kernel's and the system's files shares:
// lines through one buffer, the escapes of mountinfo and udev, hexadecimal
// and decimal numbers, and joining names into fixed buffers. They use no C
// library stream or formatter: each import of the dynamic program is bound at
// every start.
#ifndef VOLREPORT_TEXT_H
#define VOLREPORT_TEXT_H

#include <cerrno>
#include <cstddef>

namespace volume {

// What readLines does at a line longer than any file of these holds (65,535
// bytes or more): stops there, or passes over the whole line and reads on.
enum class LongLines { stop, skip };

// Calls take(line, length, context) for each line of the file at path, the
// newline replaced by a NUL (the last line too, where it has none), until take
// returns true. A line too long is never handed over, not even in part (its
// head could pass for a line). 0 when take stopped it or the file ended;
// EOVERFLOW at a line too long (with skip: once the rest is read, or take
// stopped it, where it passed over one); or the errno of open or read.
int readLines(const char *path, bool (*take)(char *line, std::size_t length, void *context),
              void *context, LongLines longLines);

// Whether an errno of opening or reading one of the system's records means
// that it is not there for this process: none (ENOENT, ENOTDIR), or not this
// process's to read (EACCES, EPERM). Any other (EMFILE, ENFILE, ENOMEM, EIO,
// ...) is a failure of this run, never a value.
inline bool recordMissing(int err)
{
    return err == ENOENT || err == ENOTDIR || err == EACCES || err == EPERM;
}

// Whether an errno of a question asked of the volume is the volume's own
// failure, not its having no answer: its device or server failed or is gone
// (a soft NFS mount whose server stopped says EIO, or ETIMEDOUT where mounted
// softerr). The first such ends the query, so each question after it does not
// wait out the server again.
inline bool volumeFailed(int err)
{
    switch (err) {
    case EIO:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
    case ECONNREFUSED:
    case ECONNABORTED:
    case ECONNRESET:
    case ENOTCONN:
    case ENOLINK:
    case ESTALE:
    case EREMOTEIO:
        return true;
    default:
        return false;
    }
}

// Undoes mountinfo's octal escapes (\040 for a space, \134 for a backslash)
// in place.
void unescapeOctal(char *text);

// Undoes udev's escapes (\xNN for each byte it thought unsafe) in the length
// bytes at value, into out with a terminating NUL. 0; EILSEQ where a
// backslash starts no \xNN or a byte is NUL, raw or escaped (whatever the
// room); ENAMETOOLONG where a well-formed value does not fit.
int decodeHexEscapes(const char *value, std::size_t length, char *out, std::size_t capacity);

// The value of one hexadecimal digit, or -1.
int hexDigit(char c);

// Reads the decimal number at text, which must end at stop, and moves text to
// stop: false where it holds no digit, anything else or a value past the
// type's range. (Inline: the mount tables' reader calls it on every line.)
inline bool readDecimal(const char *&text, char stop, unsigned long long &value)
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

// Builds a name or path in a fixed buffer, part by part, always ended by a
// NUL; once a part does not fit, the whole is refused.
class TextBuilder {
public:
    TextBuilder(char *out, std::size_t capacity);
    TextBuilder &add(const char *text);
    TextBuilder &add(const char *text, std::size_t length);
    TextBuilder &addDecimal(unsigned long long value);
    // 0, or ENAMETOOLONG where some part did not fit (out is then empty).
    int finish();

private:
    char *out_;
    std::size_t capacity_, length_;
    bool overflow_;
};

} // namespace volume

#endif
