#include "app/wake_up.h"

#include <allegro.h>

// The library's private X state is not an interface: the quiet wait below was written against this
// release's, and any other is waited for plainly.
#define PRIVATE_X_STATE_KNOWN (ALLEGRO_VERSION == 4 && ALLEGRO_SUB_VERSION == 4 && ALLEGRO_WIP_VERSION == 3)
#if PRIVATE_X_STATE_KNOWN
// After allegro.h: the library's X11 state and its background thread's switch.
#include <xalleg.h>
#endif

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace {

// An eventfd: a counter in the kernel, written with one system call, so the timer thread, the
// library's input thread and a signal handler can all signal it.
int wake_fd = -1;
std::atomic<bool> key_on_its_way{false};
#if PRIVATE_X_STATE_KNOWN
// The running library may be another release than the headers were (an upgraded package, say).
bool running_library_known = false;
#endif

} // namespace

void open_wake_up()
{
    wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
#if PRIVATE_X_STATE_KNOWN
    running_library_known =
        library_id_is_release(allegro_id, ALLEGRO_VERSION, ALLEGRO_SUB_VERSION, ALLEGRO_WIP_VERSION);
#endif
}

bool library_id_is_release(const char *library_id, int version, int sub_version, int wip_version)
{
    constexpr char NAME[] = "Allegro ";
    constexpr std::size_t NAME_LENGTH = sizeof NAME - 1;
    if (library_id == nullptr || std::strncmp(library_id, NAME, NAME_LENGTH) != 0)
        return false;
    const char *at = library_id + NAME_LENGTH;
    const char *const end = at + std::strlen(at);
    const int wanted[] = {version, sub_version, wip_version};
    for (std::size_t part = 0; part < 3; ++part) {
        if (part > 0 && (at == end || *at++ != '.'))
            return false;
        int number;
        const auto [next, error] = std::from_chars(at, end, number);
        if (error != std::errc() || number != wanted[part])
            return false;
        at = next;
    }
    // "4.4.3" and then the platform, not a longer version such as "4.4.3.1" or "4.4.31".
    return at == end || *at == ',' || *at == ' ';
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

void take_wake_ups()
{
    std::uint64_t count;
    if (read(wake_fd, &count, sizeof count) < 0) {
        // Nothing was waiting.
    }
}

// The eventfd alone: what any library release allows.
void wait_for_wake_up(std::chrono::milliseconds ceiling)
{
    pollfd waiting = {wake_fd, POLLIN, 0};
    if (poll(&waiting, 1, static_cast<int>(ceiling.count())) > 0)
        take_wake_ups();
}

#if PRIVATE_X_STATE_KNOWN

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

// True when the library has input from the X server to turn into a key.
bool wait_with_library_held(std::chrono::milliseconds ceiling)
{
    quiet_library quiet;
    const int connection = quiet.connection_if_nothing_queued();
    if (connection == INPUT_QUEUED)
        return true;
    pollfd waiting[2] = {{wake_fd, POLLIN, 0}, {connection, POLLIN, 0}};
    poll(waiting, connection >= 0 ? 2 : 1, static_cast<int>(ceiling.count()));
    if (waiting[0].revents) {
        take_wake_ups();
        return false;
    }
    return connection >= 0 && waiting[1].revents;
}

void wait_with_library_quiet(std::chrono::milliseconds ceiling)
{
    // The library runs again: give it the moment it needs to turn the input into a key.
    if (wait_with_library_held(ceiling))
        wait_for_wake_up(INPUT_GRACE);
}

#endif

} // namespace

void wait_for_work(std::chrono::milliseconds ceiling)
{
    if (wake_fd < 0)
        return;
#if PRIVATE_X_STATE_KNOWN
    if (running_library_known) {
        wait_with_library_quiet(ceiling);
        return;
    }
#endif
    wait_for_wake_up(ceiling);
}
