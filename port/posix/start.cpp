// POSIX start-up: hands the run to the program's wide entry, and writes what
// it printed to standard output in one write(2).
#include <csignal>
#include <cstdarg>
#include <cstdio>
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
// written as up to 7 bytes) from at most 681 wide characters: each buffer
// holds all of it, and the stream's wide buffer, a quarter of the first in
// characters, too.
char streamBuffer[4096];
char reportBytes[4096];
wchar_t heldText[4096];
std::size_t heldLength = 0;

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

// Text with a character beyond ASCII: stdout itself converts it, as the C
// library spells such characters in its locale. glibc 2.36 writes what it
// converts in pieces of MB_LEN_MAX (16) bytes, whatever the stream's buffers,
// so the pieces are gathered in a file in memory and written out from there;
// where no such file can be had (memfd_create refused, no descriptor left),
// they go out as they come.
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

// The text held so far to standard output. In the C locale, which the
// program never leaves, the C library writes each ASCII character as its own
// byte: such a report needs nothing but one write, whatever the limits.
// Where standard output is closed, that write just fails.
void writeHeld()
{
    heldText[heldLength] = L'\0';
    std::size_t ascii = 0;
    while (ascii < heldLength && ascii < sizeof reportBytes && static_cast<unsigned long>(heldText[ascii]) < 0x80) {
        reportBytes[ascii] = static_cast<char>(heldText[ascii]);
        ++ascii;
    }
    if (ascii == heldLength)
        writeAll(1, reportBytes, static_cast<long>(heldLength));
    else
        writeConverted(heldText);
    heldLength = 0;
}

bool holding = true;

} // namespace

int heldPrintf(const wchar_t *format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    int count = -1;
    if (holding) {
        count = std::vswprintf(heldText + heldLength, sizeof heldText / sizeof *heldText - 1 - heldLength, format,
                               arguments);
        if (count >= 0)
            heldLength += static_cast<std::size_t>(count);
    }
    va_end(arguments);
    if (count >= 0)
        return count;
    // No room (never, for the report): what is held goes first, then the
    // rest as the C library writes it.
    writeHeld();
    holding = false;
    va_start(arguments, format);
    count = std::vfwprintf(stdout, format, arguments);
    va_end(arguments);
    return count;
}

int main(int argc, char * /*argv*/[])
{
    // A reader that has gone, or a file-size limit, must not kill us: output
    // errors never change the exit status, so each is just a failed write.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    // What the entry prints is held until it is done, the query over and its
    // descriptors closed (heldPrintf): nothing is opened before, so the query
    // has the descriptors any program has, which a tight RLIMIT_NOFILE may
    // leave it no more than. The entry reads neither vector, so no wide copy
    // of them is built.
    const int status = wmain(argc, nullptr, nullptr);
    if (holding)
        writeHeld();
    return status;
}
