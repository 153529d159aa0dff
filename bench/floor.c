/* The least any program can do that reads the call log: open, read to the
 * end in 64 KiB transfers (the program's own transfer size), close, PASSES
 * times over. The benchmark runs it with one pass: the one-read floor.
 *
 *     floor FILE PASSES
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    static char buffer[64 * 1024];
    long passes, i;
    ssize_t n;
    int fd;

    if (argc != 3 || (passes = atol(argv[2])) < 1) {
        fputs("usage: floor FILE PASSES\n", stderr);
        return 2;
    }
    for (i = 0; i < passes; i++) {
        if ((fd = open(argv[1], O_RDONLY)) < 0) {
            perror(argv[1]);
            return 1;
        }
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            ;
        if (n < 0 || close(fd) != 0) {
            perror(argv[1]);
            return 1;
        }
    }
    return 0;
}
