/* Tries each capability the flag word may claim on the volume that holds a
 * directory, the way the kernel does it (a hard link made, an ACL enforced
 * on another uid, a flipped byte read back), never by asking the question
 * the program asks, so a test can hold the word against what the kernel did:
 *   try-abilities DIR [DEVICE]
 *   try-abilities --fixture DIR
 * Run as root. The trials work in a scratch directory made in DIR and
 * removed after. One line a bit considered, then the summary:
 *   0x00000008 yes persistent ACLs: uid 65534 refused by an ACL entry on a 0644 file
 *   proved 0x00C00447 refuted 0x00000010
 * "yes": the kernel did it; "no": it refused or did not; "untried": the
 * trial could not be made or would prove nothing, and holds the bit to
 * nothing. DEVICE, the block device or image file under a scratch volume
 * (for a FUSE daemon, the device it reads: its loop device, whose cache it
 * reads through), is written to by the integrity trial and named to quotactl
 * where quotactl_fd is missing: never name one that holds data. On FUSE the
 * file-id trial makes the kernel let go of every unused inode (drop_caches
 * 2). A volume that cannot be written is tried by what it holds: where DIR
 * has the tree that --fixture makes (.vr-fixture: a name as VrCase, one of
 * bytes that are no UTF-8, a hard link, 32 MiB with one byte written, a user
 * xattr, an ACL entry refusing uid 65534), made in DIR before the volume was
 * sealed or in the tree an image was made of, each bit that tree shows is
 * proved or refuted by what the volume kept of it. --fixture prints one line
 * for each part it could not make, and exits 1 then. Exit 0, or 2 where DIR
 * cannot be used at all. Linked statically, like kernel-answers, to run in
 * any root. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

enum verdict { untried, yes, no };

struct trial {
    uint32_t bit;
    const char *name;
    enum verdict verdict;
    char why[200];
};

/* Printed in this order, the bit's order. */
static struct trial trials[] = {
    {0x00000001, "case-sensitive search", untried, ""},
    {0x00000002, "case-preserved names", untried, ""},
    {0x00000004, "Unicode on disk", untried, ""},
    {0x00000008, "persistent ACLs", untried, ""},
    {0x00000010, "file compression", untried, ""},
    {0x00000020, "quotas", untried, ""},
    {0x00000040, "sparse files", untried, ""},
    {0x00000400, "POSIX unlink and rename", untried, ""},
    {0x00008000, "volume is compressed", untried, ""},
    {0x00020000, "encryption", untried, ""},
    {0x00080000, "read-only", untried, ""},
    {0x00400000, "hard links", untried, ""},
    {0x00800000, "extended attributes", untried, ""},
    {0x01000000, "open by file id", untried, ""},
    {0x04000000, "integrity streams", untried, ""},
    {0x08000000, "block refcounting", untried, ""},
    {0x20000000, "DAX", untried, ""},
};
#define TRIALS (sizeof trials / sizeof trials[0])

static void say(uint32_t bit, enum verdict verdict, const char *format, ...)
{
    for (size_t i = 0; i < TRIALS; i++) {
        if (trials[i].bit != bit)
            continue;
        trials[i].verdict = verdict;
        va_list args;
        va_start(args, format);
        vsnprintf(trials[i].why, sizeof trials[i].why, format, args);
        va_end(args);
        return;
    }
}

/* Only bits not yet said: a trial that failed early says why for all. */
static void untriedAll(uint32_t bits, const char *why)
{
    for (size_t i = 0; i < TRIALS; i++)
        if ((trials[i].bit & bits) && trials[i].why[0] == 0)
            say(trials[i].bit, untried, "%s", why);
}

/* Errors by their names, which say more in a test's log than strerror's. */
static const char *errorName(int error)
{
    static const struct {
        int error;
        const char *name;
    } names[] = {
        {EPERM, "EPERM"},   {ENOENT, "ENOENT"},       {EIO, "EIO"},         {EBADF, "EBADF"},
        {EACCES, "EACCES"}, {EBUSY, "EBUSY"},         {EEXIST, "EEXIST"},   {EXDEV, "EXDEV"},
        {ENODEV, "ENODEV"}, {ENOTDIR, "ENOTDIR"},     {EINVAL, "EINVAL"},   {EFBIG, "EFBIG"},
        {ENOSPC, "ENOSPC"}, {EROFS, "EROFS"},         {EMLINK, "EMLINK"},   {ENOTTY, "ENOTTY"},
        {ENOSYS, "ENOSYS"}, {ENOTEMPTY, "ENOTEMPTY"}, {ENODATA, "ENODATA"}, {ESRCH, "ESRCH"},
        {ENOTBLK, "ENOTBLK"}, {EOPNOTSUPP, "EOPNOTSUPP"}, {EDQUOT, "EDQUOT"},
        {ESTALE, "ESTALE"}, {ENAMETOOLONG, "ENAMETOOLONG"}, {EOVERFLOW, "EOVERFLOW"},
        {ENOKEY, "ENOKEY"}, {E2BIG, "E2BIG"},     {ERANGE, "ERANGE"},   {ENXIO, "ENXIO"},
    };
    for (size_t i = 0; i < sizeof names / sizeof names[0]; i++)
        if (names[i].error == error)
            return names[i].name;
    return strerror(error);
}

static int root = -1;     /* DIR */
static int scratch = -1;  /* the scratch directory in it */
static const char *device; /* DEVICE, or null */
static int privileged;

static int writeAll(int fd, const void *data, size_t size)
{
    const char *p = data;
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0)
            return errno;
        p += n;
        size -= (size_t)n;
    }
    return 0;
}

/* A new file in DIRFD holding DATA, open for reading and writing; -1 with
 * errno set. */
static int makeFile(int dirfd, const char *name, const void *data, size_t size)
{
    const int fd = openat(dirfd, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    const int error = writeAll(fd, data, size);
    if (error != 0) {
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

/* Whether FD reads back DATA from its start; errno set where reading fails. */
static int readsBack(int fd, const char *data, size_t size)
{
    char buffer[256];
    if (size > sizeof buffer)
        return 0;
    errno = 0;
    const ssize_t n = pread(fd, buffer, sizeof buffer, 0);
    return n == (ssize_t)size && memcmp(buffer, data, size) == 0;
}

/* Bytes no other file holds. Early in a boot the kernel's pool may not be
 * ready, and waiting for it could take long under an emulator: then a
 * generator seeded by the time and the process does, as these bytes need
 * only be unlike any others on the volume. */
static void randomBytes(void *buffer, size_t size)
{
    unsigned char *p = buffer;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = getrandom(p + done, size - done, GRND_NONBLOCK);
        if (n <= 0)
            break;
        done += (size_t)n;
    }
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t state = ((uint64_t)now.tv_sec << 32) ^ (uint64_t)now.tv_nsec ^ ((uint64_t)getpid() << 16) ^
                     0x9E3779B97F4A7C15ULL;
    for (; done < size; done++) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        p[done] = (unsigned char)(state >> 24);
    }
}

static int openDirectory(int dirfd, const char *name)
{
    return openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

/* Runs TRY(ARG) in a child as uid and gid 65534, no other groups, which
 * drops every capability; returns what it returned (an errno, 0 for done),
 * or -1 where the child could not run. */
static int asNobody(int (*try)(void *), void *arg)
{
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0)
        return -1;
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        return -1;
    }
    if (child == 0) {
        close(channel[0]);
        if (setgroups(0, NULL) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(1);
        const int answer = try(arg);
        _exit(write(channel[1], &answer, sizeof answer) == sizeof answer ? 0 : 1);
    }
    close(channel[1]);
    int answer = -1, status;
    if (read(channel[0], &answer, sizeof answer) != sizeof answer)
        answer = -1;
    close(channel[0]);
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return answer;
}

/* FD's data on the volume, and its blocks counted: fsync, and on ZFS, which
 * counts a file's blocks only once its pool has synced the transaction group
 * that wrote them (fsync commits only its intent log), zpool sync of every
 * pool. 0, or -1 with errno. */
static int syncBlocks(int fd)
{
    struct statfs st;
    if (fsync(fd) != 0)
        return -1;
    if (fstatfs(fd, &st) != 0 || (unsigned long)st.f_type != 0x2FC12FC1UL)
        return 0;
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        execlp("zpool", "zpool", "sync", (char *)NULL);
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return 0;
    errno = EIO;
    return -1;
}

/* FD's pages written and let go, so the next read of them comes from below:
 * only this file's, where dropping every cache would slow the whole
 * machine. */
static int forget(int fd)
{
    if (fdatasync(fd) != 0)
        return errno;
    return posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
}

static void removeTree(int dirfd)
{
    const int listing = openDirectory(dirfd, ".");
    DIR *dir = listing < 0 ? NULL : fdopendir(listing);
    if (dir == NULL) {
        if (listing >= 0)
            close(listing);
        return;
    }
    struct dirent *entry;
    while ((entry = readdir(dir)) != NULL) {
        const char *name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        if (unlinkat(dirfd, name, 0) == 0)
            continue;
        const int sub = openDirectory(dirfd, name);
        if (sub >= 0) {
            removeTree(sub);
            close(sub);
        }
        unlinkat(dirfd, name, AT_REMOVEDIR);
    }
    closedir(dir);
}

/* The entries of DIRFD but "." and "..", joined by spaces into TEXT. */
static int listNames(int dirfd, char *text, size_t size)
{
    const int listing = openDirectory(dirfd, ".");
    DIR *dir = listing < 0 ? NULL : fdopendir(listing);
    if (dir == NULL) {
        if (listing >= 0)
            close(listing);
        return errno;
    }
    text[0] = 0;
    struct dirent *entry;
    while ((entry = readdir(dir)) != NULL) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        const size_t used = strlen(text);
        snprintf(text + used, size - used, "%s%s", used ? " " : "", entry->d_name);
    }
    closedir(dir);
    return 0;
}

/* Case: a directory made as VrCase, looked up as vRcASE and listed. */
static void tryCase(void)
{
    if (mkdirat(scratch, "VrCase", 0755) != 0) {
        char why[64];
        snprintf(why, sizeof why, "mkdir VrCase: %s", errorName(errno));
        untriedAll(0x3, why);
        return;
    }
    struct stat st;
    if (fstatat(scratch, "vRcASE", &st, AT_SYMLINK_NOFOLLOW) == 0)
        say(0x1, no, "VrCase made, found as vRcASE");
    else if (errno == ENOENT)
        say(0x1, yes, "VrCase made, vRcASE not found");
    else
        say(0x1, untried, "vRcASE looked up: %s", errorName(errno));

    char names[512];
    const int error = listNames(scratch, names, sizeof names);
    if (error != 0)
        say(0x2, untried, "listing: %s", errorName(error));
    else if (strcmp(names, "VrCase") == 0)
        say(0x2, yes, "VrCase made, listed as VrCase");
    else if (strcasecmp(names, "VrCase") == 0)
        say(0x2, no, "VrCase made, listed as %s", names);
    else
        say(0x2, untried, "VrCase made, the directory lists '%s'", names);
    unlinkat(scratch, "VrCase", AT_REMOVEDIR);
}

/* Case, where nothing can be made: a name DIR holds, looked up with its
 * letters' case swapped, where DIR holds no such name of its own. */
static void tryCaseReadOnly(void)
{
    const int listing = openDirectory(root, ".");
    DIR *dir = listing < 0 ? NULL : fdopendir(listing);
    if (dir == NULL) {
        if (listing >= 0)
            close(listing);
        return;
    }
    char names[4096] = "/", chosen[256] = "", swapped[256] = "";
    struct dirent *entry;
    while ((entry = readdir(dir)) != NULL) {
        const size_t used = strlen(names);
        if (used + strlen(entry->d_name) + 2 < sizeof names)
            snprintf(names + used, sizeof names - used, "%s/", entry->d_name);
        else
            names[0] = 0; /* too many to tell a swapped name is not there */
        if (chosen[0] != 0 || strlen(entry->d_name) >= sizeof chosen)
            continue;
        int letters = 0;
        for (const char *c = entry->d_name; *c; c++)
            letters |= (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
        if (letters)
            snprintf(chosen, sizeof chosen, "%s", entry->d_name);
    }
    closedir(dir);
    if (chosen[0] == 0 || names[0] == 0)
        return;
    for (size_t i = 0; chosen[i]; i++) {
        const char c = chosen[i];
        swapped[i] = c >= 'a' && c <= 'z' ? (char)(c - 32) : c >= 'A' && c <= 'Z' ? (char)(c + 32) : c;
        swapped[i + 1] = 0;
    }
    char listed[260];
    snprintf(listed, sizeof listed, "/%s/", swapped);
    if (strstr(names, listed) != NULL)
        return;
    struct stat original, other;
    if (fstatat(root, swapped, &other, AT_SYMLINK_NOFOLLOW) == 0) {
        if (fstatat(root, chosen, &original, AT_SYMLINK_NOFOLLOW) == 0 &&
            original.st_ino == other.st_ino && original.st_dev == other.st_dev)
            say(0x1, no, "%s found as %s (a read-only volume)", chosen, swapped);
    } else if (errno == ENOENT) {
        say(0x1, yes, "%s not found as %s (a read-only volume)", chosen, swapped);
    }
}

/* Unicode on disk. A volume that keeps names in Unicode must turn a name
 * into Unicode, so bytes that are no UTF-8 ("vr\xC3(") cannot stay as they
 * are: it refuses them or keeps something else; a volume that keeps bytes
 * keeps them (jfs too, unless mounted iocharset=utf8: it writes each byte as
 * one UTF-16 unit). And 128 x U+03A9, 256 bytes of UTF-8 but 128 UTF-16
 * units, fits where names are bounded in units, not in bytes. Yes: those
 * bytes not kept and the long name made; no: those bytes kept as they are;
 * else untried (a volume that keeps bytes may take more than 255 of them, as
 * bcachefs does, and UDF bounds 16-bit names at 127 units). */
static void tryUnicode(void)
{
    static const char notUtf8[] = "vr\xC3(";
    if (mkdirat(scratch, "vr-unicode", 0755) != 0) {
        say(0x4, untried, "mkdir vr-unicode: %s", errorName(errno));
        return;
    }
    const int sub = openDirectory(scratch, "vr-unicode");
    if (sub < 0) {
        say(0x4, untried, "vr-unicode opened: %s", errorName(errno));
        unlinkat(scratch, "vr-unicode", AT_REMOVEDIR);
        return;
    }
    int fd = openat(sub, notUtf8, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const int notUtf8Error = fd < 0 ? errno : 0;
    char names[512] = "";
    if (fd >= 0) {
        close(fd);
        listNames(sub, names, sizeof names);
    }
    removeTree(sub);
    if (fd >= 0 && strcmp(names, notUtf8) == 0) {
        close(sub);
        unlinkat(scratch, "vr-unicode", AT_REMOVEDIR);
        say(0x4, no, "a name of bytes that are no UTF-8 (vr C3 28) made and listed as those bytes");
        return;
    }
    char omegas[257];
    for (int i = 0; i < 128; i++)
        memcpy(omegas + 2 * i, "\xCE\xA9", 2);
    omegas[256] = 0;
    fd = openat(sub, omegas, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const int omegaError = fd < 0 ? errno : 0;
    if (fd >= 0)
        close(fd);
    removeTree(sub);
    close(sub);
    unlinkat(scratch, "vr-unicode", AT_REMOVEDIR);
    char notKept[96];
    if (notUtf8Error)
        snprintf(notKept, sizeof notKept, "bytes that are no UTF-8 (vr C3 28) refused (%s)",
                 errorName(notUtf8Error));
    else
        snprintf(notKept, sizeof notKept, "bytes that are no UTF-8 (vr C3 28) listed otherwise");
    if (omegaError == 0)
        say(0x4, yes, "%s, a name of 128 x U+03A9 (256 bytes of UTF-8) made", notKept);
    else
        say(0x4, untried, "%s, a name of 128 x U+03A9: %s", notKept, errorName(omegaError));
}

static int openToRead(void *name)
{
    const int fd = openat(scratch, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    close(fd);
    return 0;
}

static void putLe16(unsigned char *p, unsigned v)
{
    p[0] = v & 0xff;
    p[1] = (v >> 8) & 0xff;
}

static void putLe32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (v >> (8 * i)) & 0xff;
}

/* ACLs: system.posix_acl_access in its binary form (little-endian: version
 * 2, then tag, permissions and id a entry) on a 0644 file, with an entry
 * that gives uid 65534 nothing; a read as that uid must be refused, where it
 * was allowed before. */
static void tryAcl(void)
{
    if (!privileged) {
        say(0x8, untried, "not root: no other uid to read as");
        return;
    }
    static const char text[] = "an ACL trial\n";
    const int fd = makeFile(scratch, "acl", text, sizeof text - 1);
    if (fd < 0) {
        say(0x8, untried, "a file: %s", errorName(errno));
        return;
    }
    /* Where modes are the mount's (FAT), the read below tells what they are. */
    const int mode0644 = fchmod(fd, 0644) == 0;
    const int before = asNobody(openToRead, "acl");
    if (before != 0) {
        say(0x8, untried, "uid 65534 cannot read the file even without an ACL (%s)",
            before < 0 ? "no child" : errorName(before));
        close(fd);
        return;
    }
    static const struct {
        unsigned tag, permissions;
        uint32_t id;
    } entries[] = {
        {0x01, 6, 0xFFFFFFFF}, /* the owner: rw */
        {0x02, 0, 65534},      /* uid 65534: nothing */
        {0x04, 4, 0xFFFFFFFF}, /* the group: r */
        {0x10, 4, 0xFFFFFFFF}, /* the mask: r */
        {0x20, 4, 0xFFFFFFFF}, /* others: r */
    };
    unsigned char acl[4 + 8 * 5];
    putLe32(acl, 2);
    for (size_t i = 0; i < 5; i++) {
        putLe16(acl + 4 + 8 * i, entries[i].tag);
        putLe16(acl + 6 + 8 * i, entries[i].permissions);
        putLe32(acl + 8 + 8 * i, entries[i].id);
    }
    if (fsetxattr(fd, "system.posix_acl_access", acl, sizeof acl, 0) != 0) {
        if (errno == EOPNOTSUPP)
            say(0x8, no, "an ACL entry for uid 65534 refused (EOPNOTSUPP)");
        else
            say(0x8, untried, "an ACL entry for uid 65534: %s", errorName(errno));
        close(fd);
        return;
    }
    close(fd);
    const int after = asNobody(openToRead, "acl");
    if (after == EACCES)
        say(0x8, yes, "uid 65534 refused by an ACL entry on a %s file",
            mode0644 ? "0644" : "readable");
    else if (after == 0)
        say(0x8, no, "an ACL entry denying uid 65534 taken, not enforced");
    else
        say(0x8, untried, "uid 65534 read under the ACL: %s",
            after < 0 ? "no child" : errorName(after));
}

/* Compression, asked for every way a file system takes it (FS_COMPR_FL on
 * the directory and the file; ntfs-3g's attribute on the directory), then
 * 4 MiB of text written and synced: at most half of it allocated, or an
 * extent flagged ENCODED (btrfs counts a compressed file's size, not its
 * blocks), is compression done. */
static int encodedExtent(int fd)
{
    union {
        struct fiemap map;
        unsigned char room[sizeof(struct fiemap) + 64 * sizeof(struct fiemap_extent)];
    } request;
    memset(&request, 0, sizeof request);
    request.map.fm_length = ~0ULL;
    request.map.fm_flags = FIEMAP_FLAG_SYNC;
    request.map.fm_extent_count = 64;
    if (ioctl(fd, FS_IOC_FIEMAP, &request.map) != 0)
        return 0;
    for (unsigned i = 0; i < request.map.fm_mapped_extents; i++)
        if (request.map.fm_extents[i].fe_flags & FIEMAP_EXTENT_ENCODED)
            return 1;
    return 0;
}

static int askCompression(int fd)
{
    int flags;
    int asked = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        /* A file made no-copy-on-write (btrfs mounted nodatacow) takes no
         * compression: that goes first, while the file is empty, and any
         * compression it inherited with it (btrfs refuses either beside the
         * other). */
        int plain = flags & ~(FS_NOCOW_FL | FS_COMPR_FL);
        if ((flags & FS_NOCOW_FL) && ioctl(fd, FS_IOC_SETFLAGS, &plain) == 0)
            flags = plain;
        flags |= FS_COMPR_FL;
        asked |= ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    /* ntfs-3g's file attributes, little-endian; 0x800 is compressed. */
    unsigned char attributes[4];
    if (fgetxattr(fd, "system.ntfs_attrib", attributes, 4) == 4) {
        attributes[1] |= 0x08;
        asked |= 2 * (fsetxattr(fd, "system.ntfs_attrib", attributes, 4, 0) == 0);
    }
    return asked;
}

/* Volume compressed: a volume that keeps every file compressed compresses
 * text nobody asked it to. Text kept whole refutes it; text compressed
 * unasked proves nothing of the volume (btrfs mounted compress=, whose
 * files may each refuse it). */
static void tryVolumeCompressed(void)
{
    const int fd = openat(scratch, "plain-text", O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        say(0x8000, untried, "a file: %s", errorName(errno));
        return;
    }
    static char chunk[64 * 1024];
    memset(chunk, 'v', sizeof chunk);
    int error = 0;
    for (int n = 0; n < 16 && error == 0; n++)
        error = writeAll(fd, chunk, sizeof chunk);
    struct stat st;
    if (error == 0 && syncBlocks(fd) != 0)
        error = errno;
    if (error == 0 && fstat(fd, &st) != 0)
        error = errno;
    if (error != 0)
        say(0x8000, untried, "1 MiB of one letter: %s", errorName(error));
    else if (encodedExtent(fd) || (long long)st.st_blocks * 512 <= 512 * 1024)
        say(0x8000, untried, "1 MiB of one letter compressed unasked (the mount's doing, or the volume's)");
    else
        say(0x8000, no, "1 MiB of one letter, compression not asked, took %lld KiB",
            (long long)st.st_blocks / 2);
    close(fd);
    unlinkat(scratch, "plain-text", 0);
}

static void tryCompression(void)
{
    int dir = -1, fd = -1;
    if (mkdirat(scratch, "compress", 0755) != 0 || (dir = openDirectory(scratch, "compress")) < 0) {
        say(0x10, untried, "mkdir: %s", errorName(errno));
        return;
    }
    const int asked = askCompression(dir);
    fd = openat(dir, "text", O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        say(0x10, untried, "a file: %s", errorName(errno));
        close(dir);
        return;
    }
    const int askedFile = askCompression(fd);
    static char chunk[64 * 1024];
    int error = 0;
    for (int n = 0; n < 64 && error == 0; n++) {
        size_t used = 0;
        for (int line = 0; used + 80 < sizeof chunk; line++)
            used += (size_t)snprintf(chunk + used, sizeof chunk - used,
                                     "line %d of chunk %d: the same few words, over and over\n",
                                     line, n);
        memset(chunk + used, '\n', sizeof chunk - used);
        error = writeAll(fd, chunk, sizeof chunk);
    }
    struct stat st;
    if (error == 0 && syncBlocks(fd) != 0)
        error = errno;
    if (error == 0 && fstat(fd, &st) != 0)
        error = errno;
    const char *how = (asked | askedFile) & 2   ? "compressed attribute taken"
                      : (asked | askedFile) & 1 ? "FS_COMPR_FL taken"
                                                : "compression refused";
    if (error != 0)
        say(0x10, untried, "4 MiB of text: %s", errorName(error));
    else if (encodedExtent(fd))
        say(0x10, yes, "4 MiB of text in extents flagged ENCODED (%s)", how);
    else if ((long long)st.st_blocks * 512 <= 2048 * 1024)
        say(0x10, yes, "4 MiB of text took %lld KiB (%s)", (long long)st.st_blocks / 2, how);
    else
        say(0x10, no, "4 MiB of text took %lld KiB (%s)", (long long)st.st_blocks / 2, how);
    close(fd);
    unlinkat(dir, "text", 0);
    close(dir);
}

/* Quotas: the kernel's quota calls, in their own structures. */
enum {
    quotaSync = 0x800001,
    quotaGet = 0x800007,
    quotaSet = 0x800008,
    quotaBlockLimits = 1,
};
/* The command's top bit is the word's: shifted as unsigned. */
#define QUOTA_COMMAND(command, type) (((unsigned)(command) << 8) | ((unsigned)(type) & 0xff))
struct quotaBlock {
    uint64_t blockHard, blockSoft, spaceUsed, inodeHard, inodeSoft, inodesUsed, blockTime, inodeTime;
    uint32_t valid;
};

static int quotaFdCall;
static int scratchStays, quotaLeft; /* the volume not left as it was found */

/* The command on the volume of the scratch directory: by its descriptor
 * where the kernel has quotactl_fd (5.14), else by DEVICE. */
static int quota(int command, int type, unsigned id, struct quotaBlock *block)
{
    long done;
#ifdef SYS_quotactl_fd
    if (quotaFdCall) {
        done = syscall(SYS_quotactl_fd, scratch, QUOTA_COMMAND(command, type), id, block);
        return done == 0 ? 0 : errno;
    }
#endif
    if (device == NULL)
        return ENODEV;
    done = syscall(SYS_quotactl, QUOTA_COMMAND(command, type), device, id, block);
    return done == 0 ? 0 : errno;
}

static int writePastLimit(void *name)
{
    const int fd = openat(scratch, name, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    static char block[64 * 1024];
    memset(block, 'q', sizeof block);
    int error = 0;
    for (int i = 0; i < 16 && error == 0; i++)
        error = writeAll(fd, block, sizeof block);
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    close(fd);
    return error;
}

static void tryQuotas(void)
{
    if (!privileged) {
        say(0x20, untried, "not root: no limit can be set");
        return;
    }
#ifdef SYS_quotactl_fd
    quotaFdCall = syscall(SYS_quotactl_fd, -1, QUOTA_COMMAND(quotaSync, 0), 0, NULL) != 0 &&
                  errno != ENOSYS;
#endif
    if (!quotaFdCall && device == NULL) {
        /* With no path to the volume, only the want of any quota call can
         * be told: the kernel's, or an emulator's (qemu-user has none), which
         * the program's own call meets too. */
        if (syscall(SYS_quotactl, QUOTA_COMMAND(quotaSync, 0), NULL, 0, NULL) != 0 && errno == ENOSYS)
            say(0x20, no, "no quota call answers here (quotactl ENOSYS)");
        else
            say(0x20, untried, "no quotactl_fd here, and no DEVICE for quotactl");
        return;
    }
    static const char *const types[] = {"user", "group"};
    char seen[160] = "";
    for (int type = 0; type < 2; type++) {
        struct quotaBlock old, limit;
        int error = quota(quotaGet, type, 65534, &old);
        if (error == ENOENT) {
            /* XFS keeps no record of an id until it has one: no limit, no use. */
            memset(&old, 0, sizeof old);
            error = 0;
        }
        if (error == ESRCH || error == ENOSYS) {
            const size_t used = strlen(seen);
            snprintf(seen + used, sizeof seen - used, "%s%s quotas %s", used ? ", " : "",
                     types[type], error == ESRCH ? "off (ESRCH)" : "none (ENOSYS)");
            continue;
        }
        if (error != 0) {
            say(0x20, untried, "%s quota of 65534 read: %s", types[type], errorName(error));
            return;
        }
        const int fd = makeFile(scratch, "quota", "", 0);
        if (fd < 0 || fchown(fd, 65534, 65534) != 0) {
            say(0x20, untried, "a file of 65534's: %s", errorName(errno));
            if (fd >= 0)
                close(fd);
            unlinkat(scratch, "quota", 0);
            return;
        }
        close(fd);
        limit = old;
        limit.blockHard = old.spaceUsed / 1024 + 64;
        limit.blockSoft = 0;
        limit.valid = quotaBlockLimits;
        error = quota(quotaSet, type, 65534, &limit);
        if (error != 0) {
            say(0x20, untried, "a %s limit for 65534: %s", types[type], errorName(error));
            unlinkat(scratch, "quota", 0);
            return;
        }
        const int wrote = asNobody(writePastLimit, "quota");
        old.valid = quotaBlockLimits;
        const int restored = quota(quotaSet, type, 65534, &old);
        if (restored != 0) {
            fprintf(stderr, "try-abilities: the %s limit for 65534 stays: %s\n", types[type],
                    strerror(restored));
            quotaLeft = 1;
        }
        unlinkat(scratch, "quota", 0);
        if (wrote == EDQUOT) {
            say(0x20, yes, "a 64 KiB %s limit for 65534: 1 MiB written as 65534 EDQUOT",
                types[type]);
            return;
        }
        if (wrote != 0) {
            say(0x20, untried, "1 MiB written as 65534 under a %s limit: %s", types[type],
                wrote < 0 ? "no child" : errorName(wrote));
            return;
        }
        const size_t used = strlen(seen);
        snprintf(seen + used, sizeof seen - used, "%sa 64 KiB %s limit not enforced",
                 used ? ", " : "", types[type]);
    }
    /* Project quotas bind only files given the project: not tried, so where
     * they are on, the trial proves nothing. */
    struct quotaBlock project;
    if (quota(quotaGet, 2, 0, &project) == 0) {
        say(0x20, untried, "%s; project quotas on, not tried", seen);
        return;
    }
    say(0x20, no, "%s", seen);
}

/* Sparse: one byte at 32 MiB. */
static void trySparse(void)
{
    const int fd = makeFile(scratch, "sparse", "", 0);
    struct stat st;
    if (fd < 0) {
        say(0x40, untried, "a file: %s", errorName(errno));
        return;
    }
    if (pwrite(fd, "x", 1, 32 << 20) != 1 || syncBlocks(fd) != 0 || fstat(fd, &st) != 0)
        say(0x40, untried, "1 byte at 32 MiB: %s", errorName(errno));
    else if ((long long)st.st_blocks * 512 < 1 << 20)
        say(0x40, yes, "1 byte at 32 MiB took %lld KiB", (long long)st.st_blocks / 2);
    else if ((long long)st.st_blocks * 512 >= 32 << 20)
        say(0x40, no, "1 byte at 32 MiB took %lld KiB", (long long)st.st_blocks / 2);
    else
        say(0x40, untried, "1 byte at 32 MiB took %lld KiB, neither all nor none",
            (long long)st.st_blocks / 2);
    close(fd);
    unlinkat(scratch, "sparse", 0);
}

/* POSIX unlink and rename: an open file unlinked, one renamed over; the
 * directory shows only the new name (no .fuse_hidden or .nfs entry kept for
 * the open files) and the open descriptors still read their data. */
static void tryPosixNames(void)
{
    static const char first[] = "the unlinked file\n", second[] = "the replaced file\n",
                      third[] = "the renamed file\n";
    int dir, gone = -1, replaced = -1, renamed = -1;
    if (mkdirat(scratch, "posix", 0755) != 0 || (dir = openDirectory(scratch, "posix")) < 0) {
        say(0x400, untried, "mkdir: %s", errorName(errno));
        return;
    }
    if ((gone = makeFile(dir, "unlinked", first, sizeof first - 1)) < 0 ||
        (replaced = makeFile(dir, "target", second, sizeof second - 1)) < 0 ||
        (renamed = makeFile(dir, "source", third, sizeof third - 1)) < 0) {
        say(0x400, untried, "three files: %s", errorName(errno));
        goto out;
    }
    close(renamed);
    if (unlinkat(dir, "unlinked", 0) != 0) {
        const int error = errno;
        say(0x400, error == EBUSY ? no : untried, "unlink of an open file: %s", errorName(error));
        goto out;
    }
    if (renameat(dir, "source", dir, "target") != 0) {
        const int error = errno;
        say(0x400, error == EBUSY ? no : untried, "rename over an open file: %s",
            errorName(error));
        goto out;
    }
    char names[512];
    const int error = listNames(dir, names, sizeof names);
    if (error != 0) {
        say(0x400, untried, "listing: %s", errorName(error));
        goto out;
    }
    if (strcmp(names, "target") != 0) {
        say(0x400, no, "after unlink and rename the directory lists '%s'", names);
        goto out;
    }
    if (!readsBack(gone, first, sizeof first - 1)) {
        say(0x400, no, "the unlinked file's descriptor reads no longer (%s)",
            errno ? errorName(errno) : "other data");
        goto out;
    }
    if (!readsBack(replaced, second, sizeof second - 1)) {
        say(0x400, no, "the replaced file's descriptor reads no longer (%s)",
            errno ? errorName(errno) : "other data");
        goto out;
    }
    renamed = openat(dir, "target", O_RDONLY | O_CLOEXEC);
    if (renamed < 0 || !readsBack(renamed, third, sizeof third - 1))
        say(0x400, no, "the renamed file does not read as written");
    else
        say(0x400, yes, "an open file unlinked and one renamed over: both still read, the "
                        "directory lists only the new name");
    if (renamed >= 0)
        close(renamed);
out:
    if (gone >= 0)
        close(gone);
    if (replaced >= 0)
        close(replaced);
    close(dir);
}

/* Encryption: an fscrypt v2 policy with a random key identifier on an empty
 * directory, which root may set without the key. */
struct encryptionPolicy {
    uint8_t version, contentsMode, namesMode, flags, log2DataUnitSize, reserved[3];
    uint8_t keyIdentifier[16];
};

static void tryEncryption(void)
{
    int dir;
    if (mkdirat(scratch, "crypt", 0755) != 0 || (dir = openDirectory(scratch, "crypt")) < 0) {
        say(0x20000, untried, "mkdir: %s", errorName(errno));
        return;
    }
    /* AES-256-XTS for contents, AES-256-CTS for names. */
    struct encryptionPolicy policy = {2, 1, 4, 0, 0, {0, 0, 0}, {0}};
    randomBytes(policy.keyIdentifier, sizeof policy.keyIdentifier);
    if (ioctl(dir, FS_IOC_SET_ENCRYPTION_POLICY, &policy) == 0)
        say(0x20000, yes, "a v2 policy set on an empty directory");
    else if (errno == EEXIST)
        say(0x20000, yes, "the new directory has a policy already (EEXIST)");
    else if (errno == EOPNOTSUPP || errno == ENOTTY)
        say(0x20000, no, "a v2 policy on an empty directory refused (%s)", errorName(errno));
    else
        say(0x20000, untried, "a v2 policy on an empty directory: %s%s", errorName(errno),
            privileged ? "" : " (not root)");
    close(dir);
}

/* Hard links: a second name, and the count the file then has. */
static void tryHardLink(void)
{
    const int fd = makeFile(scratch, "link-a", "linked\n", 7);
    struct stat st;
    if (fd < 0) {
        say(0x400000, untried, "a file: %s", errorName(errno));
        return;
    }
    if (linkat(scratch, "link-a", scratch, "link-b", 0) != 0) {
        if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK)
            say(0x400000, no, "link refused (%s)", errorName(errno));
        else
            say(0x400000, untried, "link: %s", errorName(errno));
    } else if (fstat(fd, &st) != 0) {
        say(0x400000, untried, "fstat: %s", errorName(errno));
    } else if (st.st_nlink == 2) {
        say(0x400000, yes, "a second name made, st_nlink 2");
    } else {
        say(0x400000, no, "a second name made, but st_nlink %lu", (unsigned long)st.st_nlink);
    }
    close(fd);
}

/* Extended attributes: a user one set and read back. */
static void tryXattr(void)
{
    static const char value[] = "set and read back";
    char back[64];
    const int fd = makeFile(scratch, "xattr", "", 0);
    if (fd < 0) {
        say(0x800000, untried, "a file: %s", errorName(errno));
        return;
    }
    if (fsetxattr(fd, "user.volreport.trial", value, sizeof value - 1, 0) != 0) {
        if (errno == EOPNOTSUPP)
            say(0x800000, no, "user.volreport.trial refused (EOPNOTSUPP)");
        else
            say(0x800000, untried, "user.volreport.trial set: %s", errorName(errno));
    } else {
        const ssize_t n = fgetxattr(fd, "user.volreport.trial", back, sizeof back);
        if (n == (ssize_t)sizeof value - 1 && memcmp(back, value, sizeof value - 1) == 0)
            say(0x800000, yes, "user.volreport.trial set and read back");
        else if (n < 0)
            say(0x800000, no, "user.volreport.trial set, read back %s", errorName(errno));
        else
            say(0x800000, no, "user.volreport.trial set, read back other bytes");
    }
    close(fd);
}

/* Open by file id: a handle of a file (of DIR itself on a volume the trials
 * cannot write), opened again by it. The kernel opens a FUSE file by its
 * handle only while it holds the file's inode, unless the daemon can look
 * one up by its number; so on FUSE the inodes no one uses are let go first
 * (the machine's, as no call lets go of one file's). */
static int fuseVolume(int fd)
{
    struct statfs st;
    return fstatfs(fd, &st) == 0 && (unsigned long)st.f_type == 0x65735546UL;
}
static void tryFileId(int writable)
{
    static const char text[] = "opened by its handle\n";
    union {
        struct file_handle handle;
        unsigned char room[sizeof(struct file_handle) + 128];
    } id;
    int mountId, fd;
    if (!privileged) {
        say(0x1000000, untried, "not root: open_by_handle_at needs CAP_DAC_READ_SEARCH");
        return;
    }
    id.handle.handle_bytes = 128;
    if (writable) {
        fd = makeFile(scratch, "file-id", text, sizeof text - 1);
        if (fd < 0) {
            say(0x1000000, untried, "a file: %s", errorName(errno));
            return;
        }
        close(fd);
    }
    if (writable ? name_to_handle_at(scratch, "file-id", &id.handle, &mountId, 0)
                 : name_to_handle_at(root, "", &id.handle, &mountId, AT_EMPTY_PATH)) {
        if (errno == EOPNOTSUPP)
            say(0x1000000, no, "name_to_handle_at refused (EOPNOTSUPP)");
        else
            say(0x1000000, untried, "name_to_handle_at: %s", errorName(errno));
        return;
    }
    const int fuse = fuseVolume(root);
    if (fuse && !writable) {
        say(0x1000000, untried, "a FUSE mount's DIR, whose inode stays held");
        return;
    }
    /* One pass of drop_caches may leave an inode that was just used (the
     * dentry cache gives it a second chance, more so on a busy machine), and
     * such an inode opens by its handle on any FUSE volume: so the handle
     * must open after each of several passes to count. */
    for (int pass = 0;; ++pass) {
        if (fuse) {
            const int drop = open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
            const int error = drop < 0 ? errno : writeAll(drop, "2\n", 2);
            if (drop >= 0)
                close(drop);
            if (error != 0) {
                say(0x1000000, untried, "a FUSE file's inode not let go: %s", errorName(error));
                return;
            }
        }
        fd = open_by_handle_at(writable ? scratch : root, &id.handle,
                               O_RDONLY | O_CLOEXEC | (writable ? 0 : O_DIRECTORY));
        if (!fuse || fd < 0 || pass == 4)
            break;
        close(fd);
        usleep(50000);
    }
    if (fd < 0) {
        if (errno == ESTALE || errno == EOPNOTSUPP)
            say(0x1000000, no, "a handle made, open_by_handle_at %s%s", errorName(errno),
                fuse ? " once the inode was let go" : "");
        else
            say(0x1000000, untried, "open_by_handle_at: %s", errorName(errno));
        return;
    }
    struct stat byHandle, byName;
    if (writable) {
        if (readsBack(fd, text, sizeof text - 1))
            say(0x1000000, yes, "a file opened by its handle reads its data%s",
                fuse ? ", its inode let go first, five times" : "");
        else
            say(0x1000000, no, "a file opened by its handle reads other data");
    } else if (fstat(fd, &byHandle) == 0 && fstat(root, &byName) == 0 &&
               byHandle.st_ino == byName.st_ino && byHandle.st_dev == byName.st_dev) {
        say(0x1000000, yes, "DIR opened by its handle (a read-only volume)");
    } else {
        say(0x1000000, no, "DIR's handle opens another file");
    }
    close(fd);
}

/* Where the byte at OFFSET of the file NAME lies on its device, by the
 * file's extent map; -1 where the map does not tell. */
static off_t physicalOffset(int dirfd, const char *name, off_t offset)
{
    const int fd = openat(dirfd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    union {
        struct fiemap map;
        unsigned char room[sizeof(struct fiemap) + sizeof(struct fiemap_extent)];
    } request;
    memset(&request, 0, sizeof request);
    request.map.fm_start = (uint64_t)offset;
    request.map.fm_length = 1;
    request.map.fm_flags = FIEMAP_FLAG_SYNC;
    request.map.fm_extent_count = 1;
    off_t at = -1;
    const struct fiemap_extent *extent = &request.map.fm_extents[0];
    if (ioctl(fd, FS_IOC_FIEMAP, &request.map) == 0 && request.map.fm_mapped_extents == 1 &&
        extent->fe_logical <= (uint64_t)offset &&
        (uint64_t)offset < extent->fe_logical + extent->fe_length &&
        !(extent->fe_flags & (FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_ENCODED |
                              FIEMAP_EXTENT_DATA_ENCRYPTED | FIEMAP_EXTENT_NOT_ALIGNED)))
        at = (off_t)(extent->fe_physical + ((uint64_t)offset - extent->fe_logical));
    close(fd);
    return at;
}

/* Integrity: a file of random blocks, synced and out of the caches; one
 * byte of a block flipped where that block lies in DEVICE (found by its
 * bytes, every copy of it), then read back: an error is a checksum that
 * caught it. */
static void tryIntegrity(void)
{
    enum { blockSize = 4096, blocks = 64, chosen = 21, flipAt = 100 };
    if (device == NULL) {
        say(0x4000000, untried, "no DEVICE given");
        return;
    }
    static unsigned char data[blocks * blockSize];
    randomBytes(data, sizeof data);
    int fd = makeFile(scratch, "integrity", data, sizeof data);
    int error = fd < 0 ? errno : fsync(fd) != 0 ? errno : 0;
    if (error == 0 && syncfs(fd) != 0)
        error = errno;
    if (error == 0)
        error = forget(fd);
    if (fd >= 0)
        close(fd);
    if (error != 0) {
        say(0x4000000, untried, "a file of random blocks, synced and let go: %s", errorName(error));
        return;
    }
    /* A block device's own cache may hold what was there before the file. */
    const int disk = open(device, O_RDWR | O_CLOEXEC);
    if (disk < 0 || forget(disk) != 0) {
        say(0x4000000, untried, "DEVICE: %s", errorName(errno));
        if (disk >= 0)
            close(disk);
        return;
    }
    /* Where the file's map names the block's place in DEVICE, that place
     * (ext4, xfs); else every copy of the block, at any 512-byte boundary
     * (btrfs maps its own addresses, FUSE none). */
    const unsigned char *block = data + chosen * blockSize;
    enum { windowSize = 4 << 20 };
    static unsigned char window[windowSize + blockSize];
    off_t copies[8];
    int found = 0;
    const off_t mapped = physicalOffset(scratch, "integrity", chosen * blockSize);
    if (mapped >= 0 && pread(disk, window, blockSize, mapped) == blockSize &&
        memcmp(window, block, blockSize) == 0)
        copies[found++] = mapped;
    const int scan = found == 0;
    for (off_t at = 0; scan; at += windowSize) {
        const ssize_t n = pread(disk, window, sizeof window, at);
        if (n < 0) {
            say(0x4000000, untried, "DEVICE read: %s", errorName(errno));
            close(disk);
            return;
        }
        for (ssize_t i = 0; i + blockSize <= n && i < windowSize; i += 512)
            if (memcmp(window + i, block, blockSize) == 0 && found < 8)
                copies[found++] = at + i;
        if (n < (ssize_t)sizeof window)
            break;
    }
    if (found == 0) {
        say(0x4000000, untried, "the file's block not found in DEVICE (kept encoded?)");
        close(disk);
        return;
    }
    unsigned char flipped = block[flipAt] ^ 0xFF;
    for (int i = 0; i < found; i++)
        if (pwrite(disk, &flipped, 1, copies[i] + flipAt) != 1)
            error = errno;
    if (error == 0)
        error = forget(disk);
    unsigned char back[blockSize];
    ssize_t n = -1;
    int readError = 0;
    fd = openat(scratch, "integrity", O_RDONLY | O_CLOEXEC);
    if (error == 0 && fd >= 0 && (error = forget(fd)) == 0) {
        n = pread(fd, back, sizeof back, chosen * blockSize);
        readError = n < 0 ? errno : 0;
    } else if (error == 0) {
        error = errno;
    }
    /* The volume as it was, and no flipped byte left in the file's cache. */
    for (int i = 0; i < found; i++)
        if (pwrite(disk, block + flipAt, 1, copies[i] + flipAt) != 1 && error == 0)
            error = errno;
    forget(disk);
    if (fd >= 0) {
        forget(fd);
        close(fd);
    }
    close(disk);
    if (error != 0)
        say(0x4000000, untried, "a byte flipped in DEVICE: %s", errorName(error));
    else if (n < 0 && readError == EIO)
        say(0x4000000, yes, "one byte flipped in DEVICE (%d %s) read back EIO", found,
            found == 1 ? "copy" : "copies");
    else if (n < 0)
        say(0x4000000, untried, "one byte flipped in DEVICE read back %s", errorName(readError));
    else if (n == blockSize && memcmp(back, block, blockSize) != 0)
        say(0x4000000, no, "one byte flipped in DEVICE read back changed, no error");
    else
        say(0x4000000, untried, "one byte flipped in DEVICE (%d %s), the read did not see it",
            found, found == 1 ? "copy" : "copies");
}

/* Block refcounting: FICLONE of a file with data. */
static void tryReflink(void)
{
    static char data[64 * 1024];
    memset(data, 'r', sizeof data);
    const int from = makeFile(scratch, "clone-from", data, sizeof data);
    if (from < 0 || fsync(from) != 0) {
        say(0x8000000, untried, "a file: %s", errorName(errno));
        if (from >= 0)
            close(from);
        return;
    }
    const int to = makeFile(scratch, "clone-to", "", 0);
    if (to < 0) {
        say(0x8000000, untried, "a file: %s", errorName(errno));
        close(from);
        return;
    }
    if (ioctl(to, FICLONE, from) != 0) {
        if (errno == EOPNOTSUPP)
            say(0x8000000, no, "FICLONE refused (EOPNOTSUPP)");
        else
            say(0x8000000, untried, "FICLONE: %s", errorName(errno));
    } else {
        static char back[64 * 1024];
        if (pread(to, back, sizeof back, 0) == (ssize_t)sizeof back &&
            memcmp(back, data, sizeof data) == 0)
            say(0x8000000, yes, "FICLONE of 64 KiB taken, the clone reads the data");
        else
            say(0x8000000, no, "FICLONE taken, but the clone reads other data");
    }
    close(to);
    close(from);
}

/* DAX: a shared mapping that must write through to the medium, which only
 * a DAX file takes. */
static void tryDax(void)
{
#if defined(MAP_SYNC) && defined(MAP_SHARED_VALIDATE)
    static char page[4096];
    const int fd = makeFile(scratch, "dax", page, sizeof page);
    if (fd < 0) {
        say(0x20000000, untried, "a file: %s", errorName(errno));
        return;
    }
    void *map = mmap(NULL, sizeof page, PROT_READ | PROT_WRITE, MAP_SHARED_VALIDATE | MAP_SYNC,
                     fd, 0);
    if (map != MAP_FAILED) {
        munmap(map, sizeof page);
        say(0x20000000, yes, "mmap MAP_SHARED_VALIDATE|MAP_SYNC taken");
    } else if (errno == EOPNOTSUPP) {
        say(0x20000000, no, "mmap MAP_SHARED_VALIDATE|MAP_SYNC refused (EOPNOTSUPP)");
    } else {
        say(0x20000000, untried, "mmap MAP_SHARED_VALIDATE|MAP_SYNC: %s", errorName(errno));
    }
    close(fd);
#else
    say(0x20000000, untried, "no MAP_SYNC in this C library");
#endif
}

/* The tree a read-only volume is tried by: what each part shows is in
 * tryFixture. */
#define FIXTURE ".vr-fixture"
static const char fixtureXattr[] = "set before the volume was sealed";
enum { fixtureSparseAt = 32 << 20 };

static int makeFixture(const char *path)
{
    const int dir = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || mkdirat(dir, FIXTURE, 0755) != 0) {
        fprintf(stderr, "try-abilities: %s/" FIXTURE ": %s\n", path, strerror(errno));
        return 2;
    }
    const int fixture = openDirectory(dir, FIXTURE);
    close(dir);
    if (fixture < 0)
        return 2;
    int missed = 0;
#define MISSED(...) (printf(__VA_ARGS__), putchar('\n'), missed = 1)
    if (mkdirat(fixture, "VrCase", 0755) != 0)
        MISSED("VrCase: %s", errorName(errno));
    int fd = makeFile(fixture, "vr\xC3(", "", 0);
    if (fd < 0)
        MISSED("a name of bytes that are no UTF-8: %s", errorName(errno));
    else
        close(fd);
    fd = makeFile(fixture, "link-a", "linked\n", 7);
    if (fd < 0 || linkat(fixture, "link-a", fixture, "link-b", 0) != 0)
        MISSED("a hard link: %s", errorName(errno));
    if (fd >= 0)
        close(fd);
    fd = makeFile(fixture, "sparse", "", 0);
    if (fd < 0 || pwrite(fd, "x", 1, fixtureSparseAt) != 1 || fsync(fd) != 0)
        MISSED("1 byte at 32 MiB: %s", errorName(errno));
    if (fd >= 0)
        close(fd);
    fd = makeFile(fixture, "xattr", "", 0);
    if (fd < 0 || fsetxattr(fd, "user.volreport.trial", fixtureXattr, sizeof fixtureXattr - 1, 0) != 0)
        MISSED("a user xattr: %s", errorName(errno));
    if (fd >= 0)
        close(fd);
    /* The ACL file: 0644, with an entry that gives uid 65534 nothing. */
    static const unsigned char acl[] = {
        2, 0, 0, 0,                                 /* version */
        0x01, 0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF,      /* the owner: rw */
        0x02, 0, 0, 0, 0xFE, 0xFF, 0, 0,            /* uid 65534: nothing */
        0x04, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF,      /* the group: r */
        0x10, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF,      /* the mask: r */
        0x20, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF,      /* others: r */
    };
    fd = makeFile(fixture, "acl", "an ACL trial\n", 13);
    if (fd < 0 || fchmod(fd, 0644) != 0 ||
        fsetxattr(fd, "system.posix_acl_access", acl, sizeof acl, 0) != 0)
        MISSED("an ACL entry for uid 65534: %s", errorName(errno));
    if (fd >= 0)
        close(fd);
    /* The longest name of letters the tree's own volume takes, for a test's
     * trial of the component length. */
    if (mkdirat(fixture, "names", 0755) != 0 || (fd = openDirectory(fixture, "names")) < 0) {
        MISSED("names: %s", errorName(errno));
    } else {
        char name[4097];
        size_t length = 0;
        while (length < sizeof name - 1) {
            name[length] = 'L';
            name[length + 1] = 0;
            const int made = makeFile(fd, name, "", 0);
            if (made < 0)
                break;
            close(made);
            if (length > 0) {
                name[length] = 0;
                unlinkat(fd, name, 0);
                name[length] = 'L';
            }
            length++;
        }
        close(fd);
    }
#undef MISSED
    close(fixture);
    return missed;
}

/* The size of DEVICE, an image or a block device; -1 where not known. */
static long long deviceSize(void)
{
    if (device == NULL)
        return -1;
    const int fd = open(device, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    unsigned long long bytes = 0;
    long long size = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        size = st.st_size;
    else if (ioctl(fd, BLKGETSIZE64, &bytes) == 0)
        size = (long long)bytes;
    close(fd);
    return size;
}

static int openToReadIn(void *arg)
{
    const int fd = openat(*(int *)arg, "acl", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    close(fd);
    return 0;
}

/* A read-only volume's bits, by what it kept of the fixture. A part the
 * fixture lacks (its tree's own volume could not make it) proves nothing. */
static void tryFixture(int fixture)
{
    struct stat a, b;
    /* Case: VrCase looked up as vRcASE, and as the listing names it. */
    if (fstatat(fixture, "VrCase", &a, AT_SYMLINK_NOFOLLOW) == 0) {
        if (fstatat(fixture, "vRcASE", &b, AT_SYMLINK_NOFOLLOW) == 0) {
            if (a.st_ino == b.st_ino)
                say(0x1, no, "the fixture's VrCase found as vRcASE");
        } else if (errno == ENOENT) {
            say(0x1, yes, "the fixture's VrCase not found as vRcASE");
        }
    }
    const int listing = openDirectory(fixture, ".");
    DIR *dir = listing < 0 ? NULL : fdopendir(listing);
    if (dir != NULL) {
        struct dirent *entry;
        while ((entry = readdir(dir)) != NULL)
            if (strcasecmp(entry->d_name, "VrCase") == 0) {
                if (strcmp(entry->d_name, "VrCase") == 0)
                    say(0x2, yes, "the fixture's VrCase listed as VrCase");
                else
                    say(0x2, no, "the fixture's VrCase listed as %s", entry->d_name);
                break;
            }
        closedir(dir);
    } else if (listing >= 0) {
        close(listing);
    }
    /* Unicode on disk: the name of bytes that are no UTF-8 kept as those bytes. */
    if (fstatat(fixture, "vr\xC3(", &a, AT_SYMLINK_NOFOLLOW) == 0)
        say(0x4, no, "the fixture's name of bytes that are no UTF-8 (vr C3 28) kept as those bytes");
    /* ACLs: the entry that refuses uid 65534 kept, and enforced. */
    if (fstatat(fixture, "acl", &a, 0) == 0) {
        if (!privileged) {
            say(0x8, untried, "not root: no other uid to read as");
        } else {
            const int read = asNobody(openToReadIn, &fixture);
            if (read == EACCES)
                say(0x8, yes, "uid 65534 refused by the fixture's ACL entry on a 0%o file",
                    (unsigned)(a.st_mode & 0777));
            else if (read == 0)
                say(0x8, no, "uid 65534 reads the fixture's file, whose ACL entry refused it");
            else
                say(0x8, untried, "uid 65534 read the fixture's ACL file: %s",
                    read < 0 ? "no child" : errorName(read));
        }
    }
    /* Sparse: 32 MiB with one byte written, allocated at most 1 MiB, or held
     * by a volume smaller than it (a volume that counts a file's blocks by
     * its size, as erofs does). */
    int sparse = openat(fixture, "sparse", O_RDONLY | O_CLOEXEC);
    if (sparse >= 0 && fstat(sparse, &a) == 0 && a.st_size == fixtureSparseAt + 1) {
        const long long volume = deviceSize();
        if ((long long)a.st_blocks * 512 < 1 << 20)
            say(0x40, yes, "the fixture's 1 byte at 32 MiB takes %lld KiB", (long long)a.st_blocks / 2);
        else if (volume >= 0 && volume < fixtureSparseAt)
            say(0x40, yes, "the fixture's 1 byte at 32 MiB held in a volume of %lld KiB", volume / 1024);
        else
            say(0x40, untried, "the fixture's 1 byte at 32 MiB counts %lld KiB, and no DEVICE smaller "
                               "than it", (long long)a.st_blocks / 2);
    }
    /* DAX: a shared mapping that writes through, asked of a file read only. */
#if defined(MAP_SYNC) && defined(MAP_SHARED_VALIDATE)
    if (sparse >= 0) {
        void *map = mmap(NULL, 4096, PROT_READ, MAP_SHARED_VALIDATE | MAP_SYNC, sparse, 0);
        if (map != MAP_FAILED) {
            munmap(map, 4096);
            say(0x20000000, yes, "mmap MAP_SHARED_VALIDATE|MAP_SYNC of the fixture's file taken");
        } else if (errno == EOPNOTSUPP) {
            say(0x20000000, no, "mmap MAP_SHARED_VALIDATE|MAP_SYNC of the fixture's file refused (EOPNOTSUPP)");
        }
    }
#endif
    if (sparse >= 0)
        close(sparse);
    /* Hard links: the fixture's two names one file. */
    if (fstatat(fixture, "link-a", &a, AT_SYMLINK_NOFOLLOW) == 0 &&
        fstatat(fixture, "link-b", &b, AT_SYMLINK_NOFOLLOW) == 0) {
        if (a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_nlink == 2)
            say(0x400000, yes, "the fixture's two names of one file kept: one inode, st_nlink 2");
        else
            say(0x400000, no, "the fixture's two names of one file kept as inodes %llu and %llu, "
                              "st_nlink %lu",
                (unsigned long long)a.st_ino, (unsigned long long)b.st_ino, (unsigned long)a.st_nlink);
    }
    /* Extended attributes: the fixture's user xattr kept. */
    const int xattr = openat(fixture, "xattr", O_RDONLY | O_CLOEXEC);
    if (xattr >= 0) {
        char back[64];
        const ssize_t n = fgetxattr(xattr, "user.volreport.trial", back, sizeof back);
        if (n == (ssize_t)sizeof fixtureXattr - 1 && memcmp(back, fixtureXattr, (size_t)n) == 0)
            say(0x800000, yes, "the fixture's user.volreport.trial kept");
        else if (n < 0 && (errno == ENODATA || errno == EOPNOTSUPP))
            say(0x800000, no, "the fixture's user.volreport.trial not kept (%s)", errorName(errno));
        else
            say(0x800000, no, "the fixture's user.volreport.trial kept as other bytes");
        close(xattr);
    }
}

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "--fixture") == 0) {
        privileged = geteuid() == 0;
        umask(022);
        return makeFixture(argv[2]);
    }
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: try-abilities DIR [DEVICE]\n");
        return 2;
    }
    device = argc == 3 ? argv[2] : NULL;
    privileged = geteuid() == 0;
    umask(022);
    root = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        fprintf(stderr, "try-abilities: %s: %s\n", argv[1], strerror(errno));
        return 2;
    }

    char name[64];
    int made = -1;
    for (unsigned n = 0; n < 100; n++) {
        snprintf(name, sizeof name, ".try-abilities-%ld-%u", (long)getpid(), n);
        made = mkdirat(root, name, 0755);
        if (made == 0 || errno != EEXIST)
            break;
    }
    if (made == 0 && (scratch = openDirectory(root, name)) < 0)
        unlinkat(root, name, AT_REMOVEDIR);
    if (scratch >= 0) {
        say(0x80000, no, "a directory made");
        tryCase();
        tryUnicode();
        tryAcl();
        tryCompression();
        tryQuotas();
        trySparse();
        tryPosixNames();
        tryEncryption();
        tryHardLink();
        tryXattr();
        tryFileId(1);
        tryIntegrity();
        tryReflink();
        tryDax();
        tryVolumeCompressed();
        removeTree(scratch);
        close(scratch);
        if (unlinkat(root, name, AT_REMOVEDIR) != 0) {
            // No summary, so every test that holds a word to these fails.
            fprintf(stderr, "try-abilities: the scratch directory %s stays: %s\n", name,
                    strerror(errno));
            scratchStays = 1;
        }
    } else {
        const int error = errno;
        char why[96];
        if (error == EROFS) {
            say(0x80000, yes, "making a directory: EROFS");
            snprintf(why, sizeof why, "a read-only volume");
        } else {
            say(0x80000, untried, "making a directory: %s", errorName(error));
            snprintf(why, sizeof why, "no scratch directory (%s)", errorName(error));
        }
        const int fixture = openDirectory(root, FIXTURE);
        if (fixture >= 0) {
            tryFixture(fixture);
            close(fixture);
        } else {
            tryCaseReadOnly();
        }
        tryFileId(0);
        if (fixture < 0 && error == EROFS)
            snprintf(why, sizeof why, "a read-only volume, with no " FIXTURE " tree in DIR");
        untriedAll(~0x80000U, why);
    }

    uint32_t proved = 0, refuted = 0;
    for (size_t i = 0; i < TRIALS; i++) {
        static const char *const words[] = {"untried", "yes", "no"};
        printf("0x%08X %s %s: %s\n", (unsigned)trials[i].bit, words[trials[i].verdict],
               trials[i].name, trials[i].why);
        if (trials[i].verdict == yes)
            proved |= trials[i].bit;
        else if (trials[i].verdict == no)
            refuted |= trials[i].bit;
    }
    if (!scratchStays && !quotaLeft)
        printf("proved 0x%08X refuted 0x%08X\n", (unsigned)proved, (unsigned)refuted);
    else
        printf("no summary: %s\n", scratchStays ? "the scratch directory stays" : "a quota limit stays");
    close(root);
    return fflush(stdout) == 0 ? 0 : 2;
}
