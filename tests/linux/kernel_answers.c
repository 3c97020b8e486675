/* Says which direct answers the kernel gives this process about the file
 * system of its root directory, so a test can expect what the kernel can
 * give rather than what a release number suggests:
 *   kernel-answers   prints "statmount=yes|no label=yes|no uuid=yes|no options=yes|no|- quotas=yes|no"
 * statmount: the unique mount id from statx, and statmount's type for it.
 * label: the label ioctl. uuid: the UUID ioctl (FS_IOC_GETFSUUID).
 * options: on btrfs and f2fs alone ("-" elsewhere), whether the root's mount options
 * are in view: statmount gives them (6.11), or a mount table this process
 * can read (its own, process 1's) has the mount, by its old id or its
 * device. quotas: whether a quota call can reach the root's volume from
 * here: quotactl_fd (5.14), else quotactl(2) by a block node of its device
 * in /dev. Asked here directly, apart from the program under test. Linked
 * statically, like chroot-as, to run in any root. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef STATX_MNT_ID_UNIQUE
#define STATX_MNT_ID_UNIQUE 0x4000U
#endif
#if defined(__mips__)
#define STATMOUNT_NUMBER (__NR_Linux + 457)
#else
#define STATMOUNT_NUMBER 457
#endif

static int statmountAnswers(void)
{
    struct statx stx;
    if (statx(AT_FDCWD, "/", 0, STATX_MNT_ID_UNIQUE, &stx) != 0 ||
        !(stx.stx_mask & STATX_MNT_ID_UNIQUE))
        return 0;
    /* Version 0 of the request: size, spare, mount id, mask (the type). */
    struct {
        uint32_t size, spare;
        uint64_t mountId, param;
    } request = {24, 0, stx.stx_mnt_id, 0x20};
    _Alignas(8) unsigned char reply[4096];
    return syscall(STATMOUNT_NUMBER, &request, reply, sizeof reply, 0) == 0;
}

static int labelAnswers(void)
{
    char label[FSLABEL_MAX];
    const int fd = open("/", O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return 0;
    const int answered = ioctl(fd, FS_IOC_GETFSLABEL, label) == 0;
    close(fd);
    return answered;
}

/* FS_IOC_GETFSUUID (Linux 6.10 and later), which older headers lack. */
struct fsUuid {
    __u8 len;
    __u8 uuid[16];
};

static int uuidAnswers(void)
{
    struct fsUuid uuid;
    const int fd = open("/", O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return 0;
    const int answered = ioctl(fd, _IOR(0x15, 0, struct fsUuid), &uuid) == 0 && uuid.len > 0;
    close(fd);
    return answered;
}

/* A mount table with the mount: its old id, or its device, in fields 1
 * and 3 of a line. */
static int tableHas(const char *path, unsigned long long id, unsigned major, unsigned minor)
{
    FILE *table = fopen(path, "r");
    if (!table)
        return 0;
    char line[4096];
    int found = 0;
    while (!found && fgets(line, sizeof line, table)) {
        unsigned long long lineId;
        unsigned lineMajor, lineMinor;
        if (sscanf(line, "%llu %*u %u:%u", &lineId, &lineMajor, &lineMinor) == 3)
            found = (id != 0 && lineId == id) || (lineMajor == major && lineMinor == minor);
    }
    fclose(table);
    return found;
}

/* 1 in view, 0 not, -1 neither btrfs nor f2fs (asked of those alone: on 6.12, asking
 * statmount for an ntfs3 mount's options oopses the kernel). */
static int optionsAnswers(void)
{
    struct statfs fs;
    /* btrfs and f2fs, whose options the program asks statmount for. */
    if (statfs("/", &fs) != 0 || ((unsigned long)fs.f_type != 0x9123683EUL && (unsigned long)fs.f_type != 0xF2F52010UL))
        return -1;
    struct statx stx;
    if (statx(AT_FDCWD, "/", 0, STATX_MNT_ID_UNIQUE, &stx) == 0 && (stx.stx_mask & STATX_MNT_ID_UNIQUE)) {
        struct {
            uint32_t size, spare;
            uint64_t mountId, param;
        } request = {24, 0, stx.stx_mnt_id, 0x80};
        _Alignas(8) unsigned char reply[4096];
        uint64_t mask;
        if (syscall(STATMOUNT_NUMBER, &request, reply, sizeof reply, 0) == 0) {
            memcpy(&mask, reply + 8, sizeof mask);
            if (mask & 0x80)
                return 1;
        }
    }
    unsigned long long id = 0;
    if (statx(AT_FDCWD, "/", 0, STATX_MNT_ID, &stx) != 0)
        return 0;
    if (stx.stx_mask & STATX_MNT_ID)
        id = stx.stx_mnt_id;
    return tableHas("/proc/self/mountinfo", id, stx.stx_dev_major, stx.stx_dev_minor) ||
           tableHas("/proc/1/mountinfo", id, stx.stx_dev_major, stx.stx_dev_minor);
}

/* Q_GETFMT asks nothing of the volume's quotas but whether the call gets
 * there: ENOSYS (no such call), or ENODEV and ENOENT (no volume named so),
 * say it does not. */
#define GET_FORMAT ((0x800004 << 8) | 0)
#ifndef SYS_quotactl_fd
#if defined(__mips__)
#define SYS_quotactl_fd (__NR_Linux + 443)
#else
#define SYS_quotactl_fd 443
#endif
#endif

static int quotaReached(int error)
{
    return error != ENOSYS && error != ENODEV && error != ENOENT && error != ENOTBLK;
}

static int quotasAnswer(void)
{
    char format[4];
    const int fd = open("/", O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return 0;
    const long fdAnswer = syscall(SYS_quotactl_fd, fd, GET_FORMAT, 0, format);
    const int fdError = fdAnswer == 0 ? 0 : errno;
    close(fd);
    if (fdAnswer == 0 || quotaReached(fdError))
        return 1;
    struct stat root;
    DIR *dev = opendir("/dev");
    if (stat("/", &root) != 0 || !dev)
        return dev ? closedir(dev), 0 : 0;
    int reached = 0;
    for (struct dirent *entry; !reached && (entry = readdir(dev));) {
        char path[300];
        struct stat node;
        snprintf(path, sizeof path, "/dev/%s", entry->d_name);
        if (stat(path, &node) == 0 && S_ISBLK(node.st_mode) && node.st_rdev == root.st_dev)
            reached = syscall(SYS_quotactl, GET_FORMAT, path, 0, format) == 0 || quotaReached(errno);
    }
    closedir(dev);
    return reached;
}

int main(void)
{
    const int options = optionsAnswers();
    const int quotas = quotasAnswer();
    printf("statmount=%s label=%s uuid=%s options=%s quotas=%s\n", statmountAnswers() ? "yes" : "no",
           labelAnswers() ? "yes" : "no", uuidAnswers() ? "yes" : "no",
           options < 0 ? "-" : options ? "yes" : "no", quotas ? "yes" : "no");
    return 0;
}
