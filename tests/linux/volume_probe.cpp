// Prints what the Linux volume query finds for one directory, one value a
// line, names in UTF-8, for comparison with other tools.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fs_type.h"
#include "mount_facts.h"
#include "mountinfo.h"
#include "volume_info.h"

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

    // Both ways of naming the file system, each on its own: the kernel's
    // answer for the mount, and this process's table by the old mount id.
    const int fd = open(argv[1], O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return 1;
    volume::MountFacts facts;
    volume::readMountKey(fd, facts);
    char type[volume::typeCapacity];
    const int direct = facts.idKind == volume::MountIdKind::unique
                           ? volume::statmountType(facts.mountId, type, sizeof type)
                           : ENOSYS;
    std::printf("statmount=%s\n", direct == 0 ? type : std::strerror(direct));
    struct statx stx;
    int table = errno = 0;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) != 0)
        table = errno;
    else
        table = volume::mountinfoType("/proc/self/mountinfo",
                                      (stx.stx_mask & STATX_MNT_ID) ? stx.stx_mnt_id : 0,
                                      stx.stx_dev_major, stx.stx_dev_minor, type, sizeof type);
    std::printf("mountinfo=%s\n", table == 0 ? type : std::strerror(table));
    close(fd);
    return 0;
}
