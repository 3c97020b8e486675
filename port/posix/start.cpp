// POSIX start-up: hands the run to the program's wide entry.
#include <csignal>

#include "platform.h"

int main(int argc, char * /*argv*/[])
{
    // A reader that has gone must not kill us: output errors never change the
    // exit status, so a broken pipe is just a failed write.
    std::signal(SIGPIPE, SIG_IGN);
    // The entry reads neither vector, so no wide copy of them is built.
    return wmain(argc, nullptr, nullptr);
}
