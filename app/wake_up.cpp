#include "app/wake_up.h"

#include <allegro.h>
// After allegro.h: the library's X11 state and its background thread's switch.
#include <xalleg.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace {

// An eventfd: a counter in the kernel, written with one system call, so the timer thread, the
// library's input thread and a signal handler can all signal it.
int wake_fd = -1;
std::atomic<bool> key_on_its_way{false};

} // namespace

void open_wake_up()
{
    wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

void signal_wake_up()
{
    const std::uint64_t one = 1;
    if (wake_fd >= 0 && write(wake_fd, &one, sizeof one) < 0) {
        // Only a full counter refuses, and then a wake-up is waiting anyway.
    }
}

int announce_key(int value)
{
    key_on_its_way.store(true, std::memory_order_release);
    signal_wake_up();
    return value;
}

bool key_announced()
{
    return key_on_its_way.exchange(false, std::memory_order_acquire);
}

namespace {

constexpr int INPUT_QUEUED = -2;
// Long enough for the library's thread (every 10 ms) to take what came from the X server.
constexpr std::chrono::milliseconds INPUT_GRACE{20};

// The library's background thread wakes every millisecond and asks the X server for input every
// 10 ms, whether anything happens or not: most of an idle station's cost. While the loop sleeps
// it is held back, and the X connection itself is watched instead; anything that arrives there
// (a key, say) lets it run again to take it.
class quiet_library {
public:
    quiet_library() : held_(_unix_bg_man != nullptr && _xwin.display != nullptr)
    {
        if (held_)
            _unix_bg_man->disable_interrupts();
    }
    ~quiet_library()
    {
        if (held_)
            _unix_bg_man->enable_interrupts();
    }
    quiet_library(const quiet_library &) = delete;
    quiet_library &operator=(const quiet_library &) = delete;

    // The X connection to watch, or -1 when there is none. Events that reached the library's
    // queue already (read while drawing) must be handed on before sleeping.
    int connection_if_nothing_queued() const
    {
        if (!held_)
            return -1;
        XLOCK();
        const int queued = XEventsQueued(_xwin.display, QueuedAfterFlush);
        const int connection = ConnectionNumber(_xwin.display);
        XUNLOCK();
        return queued > 0 ? INPUT_QUEUED : connection;
    }

private:
    bool held_;
};

void take_wake_ups()
{
    std::uint64_t count;
    if (read(wake_fd, &count, sizeof count) < 0) {
        // Nothing was waiting.
    }
}

} // namespace

void wait_for_work(std::chrono::milliseconds ceiling)
{
    if (wake_fd < 0)
        return;
    bool input_for_library;
    {
        quiet_library quiet;
        const int connection = quiet.connection_if_nothing_queued();
        input_for_library = connection == INPUT_QUEUED;
        if (!input_for_library) {
            pollfd waiting[2] = {{wake_fd, POLLIN, 0}, {connection, POLLIN, 0}};
            poll(waiting, connection >= 0 ? 2 : 1, static_cast<int>(ceiling.count()));
            if (waiting[0].revents) {
                take_wake_ups();
                return;
            }
            input_for_library = connection >= 0 && waiting[1].revents;
        }
    }
    // The library runs again: give it the moment it needs to turn the input into a key.
    if (input_for_library) {
        pollfd waiting = {wake_fd, POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(INPUT_GRACE.count())) > 0)
            take_wake_ups();
    }
}
