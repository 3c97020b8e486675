/* Runs a program chrooted into a directory as a user, as chroot --userspec
 * does, for systems that have only busybox:
 *   chroot-as UID:GID DIR PROGRAM [ARGUMENT...]
 * Linked statically, so it needs nothing in DIR, nor outside it. */
#include <grp.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    unsigned uid, gid;
    if (argc < 4 || sscanf(argv[1], "%u:%u", &uid, &gid) != 2) {
        fprintf(stderr, "usage: chroot-as UID:GID DIR PROGRAM [ARGUMENT...]\n");
        return 125;
    }
    if (chroot(argv[2]) != 0 || chdir("/") != 0) {
        perror("chroot-as: chroot");
        return 125;
    }
    /* Groups first, while we may still change them. */
    if (setgroups(0, NULL) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
        perror("chroot-as: dropping to the user");
        return 125;
    }
    execv(argv[3], argv + 3);
    perror("chroot-as: exec");
    return 127;
}
