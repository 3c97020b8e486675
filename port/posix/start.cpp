// POSIX start-up: hands the run to the program's wide entry, and writes what
// it printed to standard output in one write(2).
#include <csignal>
#include <cstdio>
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
// wide buffer, a quarter of this one in characters, holds all of it.
char streamBuffer[4096];

} // namespace

int main(int argc, char * /*argv*/[])
{
    // A reader that has gone, or a file-size limit, must not kill us: output
    // errors never change the exit status, so each is just a failed write.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    // glibc 2.36 converts a wide stream's text into a buffer of MB_LEN_MAX
    // (16) bytes and writes each piece as it goes, whatever the stream's
    // buffers: on a pipe that others write to, their bytes could land inside
    // a line. So the stream keeps the whole report until the entry is done
    // (fully buffered, a terminal too), and only then, the query over and its
    // descriptors closed, is it converted, by the stream itself, into a file
    // in memory, and from there written out once. Nothing is opened before:
    // the query has the descriptors any program has, which a tight
    // RLIMIT_NOFILE may leave it no more than.
    std::setvbuf(stdout, streamBuffer, _IOFBF, sizeof streamBuffer);
    // The entry reads neither vector, so no wide copy of them is built.
    const int status = wmain(argc, nullptr, nullptr);

    // Where standard output is closed there is nothing to gather; where no
    // file in memory can be made, the pieces go out as they come.
    const int output = static_cast<int>(syscall(SYS_dup, 1));
    if (output < 0)
        return status;
    const int gathered = static_cast<int>(syscall(SYS_memfd_create, "report", MFD_CLOEXEC));
    if (gathered < 0) {
        close(output);
        return status;
    }
    syscall(SYS_dup3, gathered, 1, 0);
    // A file in memory is a file: a file-size limit stops it too. The stream
    // then keeps all it had, and writes it where standard output really is
    // at exit, in pieces, once; what reached the file is dropped.
    const bool whole = std::fflush(stdout) == 0;
    // Standard output back where it was.
    syscall(SYS_dup3, output, 1, 0);
    close(output);
    if (!whole) {
        close(gathered);
        return status;
    }
    syscall(SYS_lseek, gathered, 0L, SEEK_SET);
    // A file that no one else writes to: a short read is its end.
    char text[4096];
    long length;
    do {
        length = read(gathered, text, sizeof text);
        if (length > 0)
            writeAll(1, text, length);
    } while (length == static_cast<long>(sizeof text));
    close(gathered);
    return status;
}
