/* Preloaded into the station by an end-to-end test: a disk that stops answering, for pictures only.
 * While the file named by VANTOR_TEST_PICTURE_GATE exists, every write to a picture's hidden
 * temporary file (".sun.png-..." beside "sun.png") waits; the first one that waits creates
 * GATE.held, so that the test knows the picture writer is stuck. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static int is_picture_temporary(int fd)
{
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return 0;
    target[length] = '\0';
    const char *slash = strrchr(target, '/');
    const char *base = slash ? slash + 1 : target;
    return base[0] == '.' && (strstr(base, ".png-") || strstr(base, ".bmp-"));
}

static void say_held(const char *gate)
{
    char held[4096];
    snprintf(held, sizeof held, "%s.held", gate);
    const int fd = open(held, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
}

ssize_t write(int fd, const void *data, size_t length)
{
    const char *gate = getenv("VANTOR_TEST_PICTURE_GATE");
    if (gate && access(gate, F_OK) == 0 && is_picture_temporary(fd)) {
        say_held(gate);
        const struct timespec moment = {0, 10 * 1000 * 1000};
        while (access(gate, F_OK) == 0)
            nanosleep(&moment, NULL);
    }
    return syscall(SYS_write, fd, data, length);
}
