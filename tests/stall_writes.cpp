// Preloaded into the station by end-to-end tests: a disk that stalls now and then. With
// VANTOR_TEST_STALL="N,M,...:MILLISECONDS:REPORT", the N-th, M-th ... write to a file whose name
// ends in ".log" first sleeps that long, and REPORT gets "begin SECONDS" and "end SECONDS" (the
// wall clock) around each stall, so that a test knows when the disk was stuck.
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

struct stall_plan {
    std::set<long> writes;
    long milliseconds = 0;
    std::string report;
};

const stall_plan &plan()
{
    static const stall_plan *const parsed = [] {
        auto *p = new stall_plan;
        const char *setting = std::getenv("VANTOR_TEST_STALL");
        if (!setting)
            return p;
        const std::string text = setting;
        const std::size_t first = text.find(':');
        const std::size_t second = text.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            return p;
        const std::string numbers = text.substr(0, first);
        for (std::size_t begin = 0; begin < numbers.size();) {
            const std::size_t end = numbers.find(',', begin);
            p->writes.insert(std::atol(numbers.substr(begin, end - begin).c_str()));
            begin = end == std::string::npos ? numbers.size() : end + 1;
        }
        p->milliseconds = std::atol(text.substr(first + 1, second - first - 1).c_str());
        p->report = text.substr(second + 1);
        return p;
    }();
    return *parsed;
}

bool is_log(int fd)
{
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    return length > 4 && std::memcmp(target + length - 4, ".log", 4) == 0;
}

void note(const char *what)
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%s %ld.%03ld\n", what, static_cast<long>(now.tv_sec),
                                      now.tv_nsec / 1000000);
    const int fd = open(plan().report.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        syscall(SYS_write, fd, line, static_cast<std::size_t>(length));
        close(fd);
    }
}

std::atomic<long> log_writes{0};

} // namespace

extern "C" ssize_t write(int fd, const void *data, std::size_t length)
{
    if (!plan().writes.empty() && is_log(fd) && plan().writes.count(++log_writes)) {
        note("begin");
        const timespec pause{plan().milliseconds / 1000, plan().milliseconds % 1000 * 1000000};
        nanosleep(&pause, nullptr);
        note("end");
    }
    return syscall(SYS_write, fd, data, length);
}
