// Preloaded into the station by end-to-end tests: a disk that stalls.
// - The log: with VANTOR_TEST_STALL="N,M,...:MILLISECONDS:REPORT", the N-th, M-th ... write to a
//   file whose name ends in ".log" first sleeps that long, and REPORT gets "begin SECONDS" and
//   "end SECONDS" (the wall clock) around each stall, so that a test knows when the disk was stuck.
// - The pictures: while the file VANTOR_TEST_PICTURE_GATE exists, every write to a picture's hidden
//   temporary file (".sun.png-..." beside "sun.png") waits; the first that waits creates GATE.held,
//   so that the test knows the picture writer is stuck.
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

std::string name_of(int fd)
{
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

bool is_log(int fd)
{
    const std::string name = name_of(fd);
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0;
}

bool is_picture_temporary(int fd)
{
    const std::string name = name_of(fd);
    const std::string base = name.substr(name.rfind('/') + 1);
    return base[0] == '.' && (base.find(".png-") != std::string::npos || base.find(".bmp-") != std::string::npos);
}

void hold_while_the_gate_stands(int fd)
{
    const char *gate = std::getenv("VANTOR_TEST_PICTURE_GATE");
    if (!gate || access(gate, F_OK) != 0 || !is_picture_temporary(fd))
        return;
    const std::string held = std::string(gate) + ".held";
    const int marker = open(held.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (marker >= 0)
        close(marker);
    const timespec moment{0, 10 * 1000 * 1000};
    while (access(gate, F_OK) == 0)
        nanosleep(&moment, nullptr);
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
    hold_while_the_gate_stands(fd);
    if (!plan().writes.empty() && is_log(fd) && plan().writes.count(++log_writes)) {
        note("begin");
        const timespec pause{plan().milliseconds / 1000, plan().milliseconds % 1000 * 1000000};
        nanosleep(&pause, nullptr);
        note("end");
    }
    return syscall(SYS_write, fd, data, length);
}
