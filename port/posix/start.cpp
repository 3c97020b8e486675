// POSIX start-up: hands the run to the program's wide entry, and writes what
// it printed to standard output in one write(2).
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform.h"

// The descriptor calls go through syscall(), which the program imports
// already: each C library function it imports costs every start its binding
// (-z now), and dup, pipe2, dup3 and write would cost 2,660 instructions.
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
    // a line. So the report goes through that same stream and conversion into
    // a pipe of our own, and from there out in one write. It is at most 3,801
    // bytes (two names of 260 characters, each written as up to 7 bytes),
    // within any pipe's capacity and PIPE_BUF. Where standard output is
    // closed there is nothing to gather.
    // The entry reads neither vector, so no wide copy of them is built.
    const int output = static_cast<int>(syscall(SYS_dup, 1));
    if (output < 0)
        return wmain(argc, nullptr, nullptr);
    // Non-blocking: nothing we write to or read from our own pipe may wait.
    int gathered[2];
    if (syscall(SYS_pipe2, gathered, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(output);
        return wmain(argc, nullptr, nullptr);
    }
    syscall(SYS_dup3, gathered[1], 1, 0);
    close(gathered[1]);

    const int status = wmain(argc, nullptr, nullptr);
    // Every stream: naming stdout would cost a copy relocation at each start.
    std::fflush(nullptr);
    // Standard output back where it was, which closes our pipe's last writer.
    syscall(SYS_dup3, output, 1, 0);
    close(output);
    char text[4096];
    long length;
    while ((length = read(gathered[0], text, sizeof text)) > 0)
        writeAll(1, text, length);
    close(gathered[0]);
    return status;
}
