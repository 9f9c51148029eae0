/* Times two commands in pairs, whole processes: each pair is one run of the
 * first and one of the second, in an order that turns pair by pair, with
 * their output dropped. Prints the median time of each, the median of the
 * pairs' ratios (first / second) with its quartiles, and the first's peak
 * RSS. A command whose exit status differs from its first run's ends the
 * benchmark: a failing run would time nothing.
 *
 *   pair_timer PAIRS LABEL -- FIRST [ARG...] -- SECOND [ARG...]
 *
 * Runs where it is started: pin it with taskset, and its children stay on
 * the same core.
 */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

enum { WARM_UP = 5 };

struct run {
    double ms;
    long peak_kib;
    int status;
};

static int run_once(char** command, struct run* result) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid;
    int spawned = posix_spawn(&pid, command[0], &actions, NULL, command, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        fprintf(stderr, "pair_timer: cannot start %s: %s\n", command[0], strerror(spawned));
        return -1;
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) {
        return -1;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    result->ms =
        (double)(end.tv_sec - start.tv_sec) * 1e3 + (double)(end.tv_nsec - start.tv_nsec) / 1e6;
    result->peak_kib = usage.ru_maxrss;
    result->status = status;
    return 0;
}

static int by_value(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

/* The value at fraction q of the sorted values (0.5: the median). */
static double quantile(double* values, int count, double q) {
    qsort(values, (size_t)count, sizeof *values, by_value);
    return values[(int)(q * (count - 1) + 0.5)];
}

int main(int argc, char** argv) {
    if (argc < 7 || strcmp(argv[3], "--") != 0) {
        fprintf(stderr, "usage: pair_timer PAIRS LABEL -- FIRST [ARG...] -- SECOND [ARG...]\n");
        return 2;
    }
    int pairs = atoi(argv[1]);
    char **first = argv + 4, **second = NULL;
    for (int i = 4; i < argc; ++i) {
        if (strcmp(argv[i], "--") == 0) {
            argv[i] = NULL;
            second = argv + i + 1;
            break;
        }
    }
    if (pairs < 1 || second == NULL || second[0] == NULL || first[0] == NULL) {
        fprintf(stderr, "pair_timer: PAIRS must be positive, and both commands given\n");
        return 2;
    }
    double *ours = calloc((size_t)pairs, sizeof *ours),
           *theirs = calloc((size_t)pairs, sizeof *theirs),
           *ratios = calloc((size_t)pairs, sizeof *ratios);
    if (ours == NULL || theirs == NULL || ratios == NULL) {
        return 1;
    }
    long peak_kib = 0;
    int expected[2] = {-1, -1};
    for (int i = -WARM_UP; i < pairs; ++i) {
        struct run runs[2];
        for (int j = 0; j < 2; ++j) {
            int side = (i + j) & 1; /* the order turns pair by pair */
            if (run_once(side == 0 ? first : second, &runs[side]) != 0) {
                return 1;
            }
            if (expected[side] == -1) {
                expected[side] = runs[side].status;
            } else if (runs[side].status != expected[side]) {
                fprintf(stderr, "pair_timer: %s: %s ended with status %d, its first run %d\n",
                        argv[2], (side == 0 ? first : second)[0], runs[side].status,
                        expected[side]);
                return 1;
            }
        }
        if (i < 0) {
            continue;
        }
        ours[i] = runs[0].ms;
        theirs[i] = runs[1].ms;
        ratios[i] = runs[0].ms / runs[1].ms;
        if (runs[0].peak_kib > peak_kib) {
            peak_kib = runs[0].peak_kib;
        }
    }
    double low = quantile(ratios, pairs, 0.25), high = quantile(ratios, pairs, 0.75);
    printf("%-30s %7.3f ms against %7.3f ms  ratio %.2f (%.2f to %.2f)  peak RSS %ld KiB\n",
           argv[2], quantile(ours, pairs, 0.5), quantile(theirs, pairs, 0.5),
           quantile(ratios, pairs, 0.5), low, high, peak_kib);
    return 0;
}
