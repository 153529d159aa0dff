/* The least a program reading the call log on THREADS threads can do:
 * each thread reads its own range of the file (the file split evenly) with
 * pread in 1 MiB transfers, and nothing else. THREADS 1 reads on one thread.
 *
 *     pread_floor FILE THREADS
 */
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#define TRANSFER (64 * 1024)

struct range { int fd; off_t from, to; int failed; const char *mapped; uint64_t seen; };

static void *scan_range(void *arg)
{
    struct range *r = arg;
    uint64_t seen = 0, word;
    off_t at;
    for (at = r->from; at + 8 <= r->to; at += 8) {
        memcpy(&word, r->mapped + at, 8);
        seen ^= word;
    }
    r->seen = seen;
    return NULL;
}

static void *read_range(void *arg)
{
    struct range *r = arg;
    char *buffer = malloc(TRANSFER);
    off_t at;
    if (buffer == NULL) { r->failed = 1; return NULL; }
    for (at = r->from; at < r->to;) {
        size_t want = (size_t)(r->to - at < TRANSFER ? r->to - at : TRANSFER);
        ssize_t n = pread(r->fd, buffer, want, at);
        if (n <= 0) { r->failed = n < 0; break; }
        at += n;
    }
    free(buffer);
    return NULL;
}

int main(int argc, char **argv)
{
    struct range ranges[256];
    pthread_t threads[256];
    struct stat facts;
    long count, i;
    int fd, failed = 0;

    void *(*work)(void *) = read_range;
    const char *mapped = NULL;

    if (argc < 3 || argc > 4 || (count = atol(argv[2])) < 1 || count > 256 ||
        (argc == 4 && strcmp(argv[3], "mmap") != 0)) {
        fputs("usage: pread_floor FILE THREADS (1 to 256) [mmap]\n", stderr);
        return 2;
    }
    if ((fd = open(argv[1], O_RDONLY)) < 0 || fstat(fd, &facts) != 0) {
        perror(argv[1]);
        return 1;
    }
    if (argc == 4 && facts.st_size > 0) {
        mapped = mmap(NULL, (size_t)facts.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) { perror("mmap"); return 1; }
        work = scan_range;
    }
    for (i = 0; i < count; i++) {
        ranges[i].mapped = mapped;
        ranges[i].fd = fd;
        ranges[i].from = facts.st_size / count * i;
        ranges[i].to = i + 1 == count ? facts.st_size : facts.st_size / count * (i + 1);
        ranges[i].failed = 0;
        if (i > 0 && pthread_create(&threads[i], NULL, work, &ranges[i]) != 0) return 1;
    }
    work(&ranges[0]);
    for (i = 1; i < count; i++) pthread_join(threads[i], NULL);
    for (i = 0; i < count; i++) failed |= ranges[i].failed;
    /* What the words held, so that reading them is not left out. */
    for (i = 1; i < count; i++) ranges[0].seen ^= ranges[i].seen;
    if (ranges[0].seen == 1) fputs("", stderr);
    close(fd);
    return failed;
}
