/* Times two programs run alternately, in pairs, with standard output to /dev/null, in the
 * current directory: the first program then the second, the order swapped every other pair
 * so that neither always runs on a cache the other warmed. A pair's ratio is the second
 * program's time over the first's; the median of the ratios is steady where a busy machine's
 * load drifts, since each pair sees nearly the same load.
 *
 * Usage: pairs PAIRS FIRST SECOND
 * Prints: the median of the ratios, then each program's median time in seconds. */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* The wall-clock time of one run of `program`, or a negative number if it could not run or
 * did not exit with status 0. */
static double timeRun(const char* program, const posix_spawn_file_actions_t* actions) {
    char* argv[] = {(char*)program, NULL};
    pid_t child;
    const double start = now();
    if (posix_spawn(&child, program, actions, NULL, argv, environ) != 0) return -1.0;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1.0;
    const double elapsed = now() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1.0;
}

static int compare(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

static double median(double* values, int count) {
    qsort(values, (size_t)count, sizeof *values, compare);
    return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

int main(int argc, char** argv) {
    if (argc != 4 || atoi(argv[1]) < 1) {
        fprintf(stderr, "usage: pairs PAIRS FIRST SECOND\n");
        return 2;
    }
    const int pairs = atoi(argv[1]);
    const int warmup = 10;
    double* first = malloc(sizeof(double) * (size_t)pairs);
    double* second = malloc(sizeof(double) * (size_t)pairs);
    double* ratios = malloc(sizeof(double) * (size_t)pairs);
    posix_spawn_file_actions_t actions;
    if (!first || !second || !ratios || posix_spawn_file_actions_init(&actions) != 0 ||
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) != 0) {
        fprintf(stderr, "pairs: cannot set up the runs\n");
        return 2;
    }
    for (int i = -warmup; i < pairs; i++) {
        double a, b;
        if (i % 2 == 0) {
            a = timeRun(argv[2], &actions);
            b = timeRun(argv[3], &actions);
        } else {
            b = timeRun(argv[3], &actions);
            a = timeRun(argv[2], &actions);
        }
        if (a < 0 || b < 0) {
            fprintf(stderr, "pairs: %s failed\n", a < 0 ? argv[2] : argv[3]);
            return 1;
        }
        if (i < 0) continue;
        first[i] = a;
        second[i] = b;
        ratios[i] = b / a;
    }
    printf("%.4f %.6f %.6f\n", median(ratios, pairs), median(first, pairs), median(second, pairs));
    return 0;
}
