// Times runs of a program: starts it COUNT times, one after another, its
// output to /dev/null, and prints the mean wall-clock time of a run in
// microseconds and the mean page faults (minor) of a run.
//   spawn_time COUNT PROGRAM
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char **environ;

int main(int argc, char **argv)
{
    if (argc != 3 || atoi(argv[1]) <= 0) {
        fprintf(stderr, "usage: %s COUNT PROGRAM\n", argv[0]);
        return 2;
    }
    const int count = atoi(argv[1]);
    char *args[] = {argv[2], NULL};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (int i = 0; i < count; ++i) {
        pid_t child;
        int status;
        if (posix_spawn(&child, argv[2], &actions, NULL, args, environ) != 0 ||
            waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            fprintf(stderr, "spawn_time: %s did not run cleanly\n", argv[2]);
            return 1;
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    struct rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    const double ns = (end.tv_sec - start.tv_sec) * 1e9 + (end.tv_nsec - start.tv_nsec);
    printf("%.1f %.2f\n", ns / count / 1e3, (double)usage.ru_minflt / count);
    return 0;
}
