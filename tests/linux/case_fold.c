/* Makes an empty directory find names whatever their case, as `chattr +F`
 * does, where no chattr is (busybox has none):
 *   case-fold DIR
 * The kernel takes the flag only on an empty directory of a volume made
 * with the casefold feature. Linked statically, like chroot-as. */
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: case-fold DIR\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY | O_DIRECTORY);
    /* The kernel reads and writes an int, whatever the ioctl's size says. */
    int flags = 0;
    if (fd < 0 || ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        fprintf(stderr, "case-fold: %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    flags |= FS_CASEFOLD_FL;
    if (ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
        fprintf(stderr, "case-fold: %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    return close(fd) == 0 ? 0 : 1;
}
