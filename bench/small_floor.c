/* The least a program that reads the directory and the call log can do,
 * linked statically: open each, read it to its end in 64 KiB transfers,
 * close it. The start-up of tullog -n on a small input is measured against
 * it.
 *
 *     small_floor DIRECTORY LOG
 */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

static int read_all(const char *name)
{
    static char buffer[64 * 1024];
    ssize_t n;
    int fd = open(name, O_RDONLY);
    if (fd < 0) { perror(name); return 1; }
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        ;
    return n < 0 || close(fd) != 0;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fputs("usage: small_floor DIRECTORY LOG\n", stderr);
        return 2;
    }
    return read_all(argv[1]) | read_all(argv[2]);
}
