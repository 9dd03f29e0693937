// Preloaded into vantor-collect by end-to-end tests: a disk whose flush fails, or a collector that
// dies just after it. With VANTOR_TEST_FLUSH="fail:GATE", while the file GATE exists every
// fdatasync fails (EIO) without flushing; with "kill:GATE", once GATE exists the next fdatasync
// flushes and the process is killed (SIGKILL) before it returns. Either way GATE.hit is made first,
// so that the test knows the collector reached it.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

struct flush_plan {
    bool kill = false;
    std::string gate;
};

const flush_plan &plan()
{
    static const flush_plan *const parsed = [] {
        auto *p = new flush_plan;
        const char *setting = std::getenv("VANTOR_TEST_FLUSH");
        const std::string text = setting ? setting : "";
        const std::size_t colon = text.find(':');
        if (colon != std::string::npos) {
            p->kill = text.substr(0, colon) == "kill";
            p->gate = text.substr(colon + 1);
        }
        return p;
    }();
    return *parsed;
}

bool gate_stands()
{
    return !plan().gate.empty() && access(plan().gate.c_str(), F_OK) == 0;
}

void note_hit()
{
    const int fd = open((plan().gate + ".hit").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
}

} // namespace

extern "C" int fdatasync(int fd)
{
    if (!gate_stands())
        return static_cast<int>(syscall(SYS_fdatasync, fd));
    note_hit();
    if (!plan().kill) {
        errno = EIO;
        return -1;
    }
    const int flushed = static_cast<int>(syscall(SYS_fdatasync, fd));
    kill(getpid(), SIGKILL);
    return flushed;
}
