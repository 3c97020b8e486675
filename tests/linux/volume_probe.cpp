// Prints what the Linux volume query finds for one directory, one value a
// line, names in UTF-8, for comparison with other tools.
#include <clocale>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "fs_type.h"
#include "mountinfo.h"
#include "volume_linux.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    std::setlocale(LC_ALL, "C.UTF-8");
    wchar_t label[261], name[261];
    DWORD serial, length, flags;
    if (!volume::queryVolume(argv[1], label, 261, &serial, &length, &flags, name, 261)) {
        std::printf("error=%u\n", static_cast<unsigned>(GetLastError()));
        return 0;
    }
    std::printf("label=%ls\nserial=%u\nfsname=%ls\nmaxlen=%u\nflags=0x%08X\n", label,
                static_cast<unsigned>(serial), name, static_cast<unsigned>(length),
                static_cast<unsigned>(flags));

    // Both ways of naming the file system, each on its own.
    const int fd = open(argv[1], O_RDONLY | O_DIRECTORY);
    char type[256];
    if (fd < 0)
        return 1;
    const int direct = volume::statmountType(fd, type, sizeof type);
    std::printf("statmount=%s\n", direct == 0 ? type : std::strerror(direct));
    const int table = volume::mountTableType(fd, type, sizeof type);
    std::printf("mountinfo=%s\n", table == 0 ? type : std::strerror(table));
    close(fd);
    return 0;
}
