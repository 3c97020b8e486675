// POSIX start-up: hands the run to the program's wide entry, and writes what
// it printed to standard output in one write(2).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform.h"

// The descriptor calls go through syscall(), which the program imports
// already: each C library function it imports costs every start its binding
// (-z now).
namespace {

void writeAll(int fd, const char *bytes, long length)
{
    while (length > 0) {
        const long written = syscall(SYS_write, fd, bytes, length);
        if (written < 0)
            return;
        bytes += written;
        length -= written;
    }
}

// The report is at most 3,801 bytes (two names of 260 characters, each
// written as up to 7 bytes) from at most 681 wide characters: the stream's
// wide buffer, a quarter of this one in characters, holds all of it, and so
// does the second in bytes.
char streamBuffer[4096];
char reportBytes[4096];

// What the stream's conversion wrote to a file in memory, read back to be
// written once.
void writeGathered(int gathered)
{
    syscall(SYS_lseek, gathered, 0L, SEEK_SET);
    // A file that no one else writes to: a short read is its end.
    long length;
    do {
        length = read(gathered, reportBytes, sizeof reportBytes);
        if (length > 0)
            writeAll(1, reportBytes, length);
    } while (length == static_cast<long>(sizeof reportBytes));
}

// A report with a character beyond ASCII: the stream itself converts it, as
// the C library spells such characters in its locale. glibc 2.36 writes what
// it converts in pieces of MB_LEN_MAX (16) bytes, whatever the stream's
// buffers, so the pieces are gathered in a file in memory and written out
// from there; where no such file can be had (memfd_create refused, no
// descriptor left), they go out as they come.
void writeConverted(const wchar_t *text)
{
    std::setvbuf(stdout, streamBuffer, _IOFBF, sizeof streamBuffer);
    const int output = static_cast<int>(syscall(SYS_dup, 1));
    const int gathered = output < 0 ? -1 : static_cast<int>(syscall(SYS_memfd_create, "report", MFD_CLOEXEC));
    if (gathered < 0) {
        if (output >= 0)
            close(output);
        std::fputws(text, stdout);
        return;
    }
    syscall(SYS_dup3, gathered, 1, 0);
    std::fputws(text, stdout);
    // A file in memory is a file: a file-size limit stops it too. The stream
    // then keeps all it had, and writes it where standard output really is
    // at exit, in pieces, once; what reached the file is dropped.
    const bool whole = std::fflush(stdout) == 0;
    syscall(SYS_dup3, output, 1, 0);
    close(output);
    if (whole)
        writeGathered(gathered);
    close(gathered);
}

} // namespace

int main(int argc, char * /*argv*/[])
{
    // A reader that has gone, or a file-size limit, must not kill us: output
    // errors never change the exit status, so each is just a failed write.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    // The report's stream is held in memory until the entry is done: a
    // wide stream of the C library's that needs no descriptor. (Its memory
    // streams of bytes cannot be wide, and its wide file streams write as
    // they convert.) Nothing is opened before: the query has the
    // descriptors any program has, which a tight RLIMIT_NOFILE may leave it
    // no more than.
    wchar_t *text = nullptr;
    std::size_t length = 0;
    FILE *const held = open_wmemstream(&text, &length);
    FILE *const standardOutput = stdout;
    if (held)
        stdout = held;
    else // No memory for it: the report goes out as the C library writes it.
        std::setvbuf(stdout, streamBuffer, _IOFBF, sizeof streamBuffer);
    // The entry reads neither vector, so no wide copy of them is built.
    const int status = wmain(argc, nullptr, nullptr);
    if (!held)
        return status;
    stdout = standardOutput;
    std::fclose(held);

    // In the C locale, which the program never leaves, the C library writes
    // each ASCII character as its own byte: such a report needs nothing but
    // one write. Where standard output is closed, that write just fails.
    std::size_t ascii = 0;
    while (ascii < length && ascii < sizeof reportBytes && static_cast<unsigned long>(text[ascii]) < 0x80) {
        reportBytes[ascii] = static_cast<char>(text[ascii]);
        ++ascii;
    }
    if (text && ascii == length)
        writeAll(1, reportBytes, static_cast<long>(length));
    else if (text)
        writeConverted(text);
    std::free(text);
    return status;
}
