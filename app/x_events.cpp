#include "app/x_events.h"

#include <allegro.h>
#include <allegro/platform/aintunix.h>
#include <xalleg.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "sample/wake_signal.h"

namespace {

// As many as the library's own thread keeps.
constexpr int MOST_HANDLERS = 16;
// The longest the thread sleeps with nothing to serve; a test may set another before the library starts.
std::atomic<int> ceiling_ms{static_cast<int>(X_EVENTS_CEILING.count())};

// What the library's calls and the thread share, as the library's own thread keeps it: the
// handlers run with the lock held, so a caller that takes it knows none is running.
std::mutex handlers_lock;
std::condition_variable handlers_allowed;
bg_func handlers[MOST_HANDLERS];
int handlers_in_use = 0; // the highest used entry + 1
bool thread_alive = false;
pthread_t thread;
thread_local bool serving_thread = false;
thread_local bool leaving_from_a_handler = false;
std::atomic<int> handlers_held_back{0};
// Made once, by the library's first start: atomic, since another thread may raise it meanwhile.
std::atomic<wake_signal *> thread_wake{nullptr};

void wake_the_thread()
{
    if (const wake_signal *wake = thread_wake.load(std::memory_order_acquire))
        wake->raise();
}

void run_handlers()
{
    for (int n = 0; n < handlers_in_use; ++n)
        if (handlers[n])
            handlers[n](1);
}

// Registered handlers mean the library's display is open: it registers its own only after
// opening it, and takes it away before closing it, both under the lock. (The library's sound
// drivers would register handlers of their own; the station installs none.)
Display *open_display()
{
    return handlers_in_use > 0 ? _xwin.display : nullptr;
}

// Before the thread sleeps: what a handler drew (an exposed part repainted) goes to the server,
// and events already read off the connection (a handler's writes read too, and it takes a
// limited number of events at a time) are served now, since the connection no longer shows them.
// Under the library's lock, as its own calls are.
bool events_left(Display *display)
{
    if (!display)
        return false;
    XLOCK();
    const bool left = XEventsQueued(display, QueuedAfterFlush) > 0;
    XUNLOCK();
    return left;
}

void wait_for_something(int x_fd)
{
    const wake_signal &wake = *thread_wake.load(std::memory_order_relaxed);
    pollfd watched[2] = {wake.poll_entry(), {x_fd, POLLIN, 0}};
    poll(watched, x_fd >= 0 ? 2 : 1, ceiling_ms.load(std::memory_order_relaxed));
    wake.take(watched[0]);
}

void *serve(void *)
{
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    serving_thread = true;
    std::unique_lock<std::mutex> lock(handlers_lock);
    while (thread_alive) {
        handlers_allowed.wait(lock, [] { return handlers_held_back.load() <= 0 || !thread_alive; });
        if (!thread_alive)
            break;
        run_handlers();
        if (leaving_from_a_handler)
            break;
        Display *display = open_display();
        if (events_left(display))
            continue;
        const int x_fd = display ? ConnectionNumber(display) : -1;
        lock.unlock();
        wait_for_something(x_fd);
        lock.lock();
    }
    return nullptr;
}

int start_thread()
{
    if (thread_wake.load() == nullptr)
        thread_wake.store(lasting_wake_signal(), std::memory_order_release);
    if (thread_wake.load() == nullptr)
        return -1;
    std::lock_guard<std::mutex> guard(handlers_lock);
    for (bg_func &handler : handlers)
        handler = nullptr;
    handlers_in_use = 0;
    handlers_held_back = 0;
    thread_alive = true;
    if (pthread_create(&thread, nullptr, serve, nullptr) != 0) {
        thread_alive = false;
        return -1;
    }
    return 0;
}

// From a handler (the library's exit, reached from its input handler) the lock is already held
// and the thread cannot wait for itself: it ends after the handler, even if another thread starts
// the library again meanwhile. (The library's other calls from inside a handler would wait for
// the lock for ever, as they do with its own thread; it makes none.)
void stop_thread()
{
    if (serving_thread) {
        thread_alive = false;
        leaving_from_a_handler = true;
        pthread_detach(pthread_self());
        return;
    }
    {
        std::lock_guard<std::mutex> guard(handlers_lock);
        if (!thread_alive)
            return;
        thread_alive = false;
    }
    handlers_allowed.notify_all();
    wake_the_thread();
    pthread_join(thread, nullptr);
}

int add_handler(bg_func handler)
{
    std::lock_guard<std::mutex> guard(handlers_lock);
    for (int n = 0; n < MOST_HANDLERS; ++n)
        if (!handlers[n]) {
            handlers[n] = handler;
            handlers_in_use = std::max(handlers_in_use, n + 1);
            wake_the_thread();
            return 0;
        }
    return -1;
}

int remove_held_handler(bg_func handler)
{
    for (int n = 0; n < handlers_in_use; ++n)
        if (handlers[n] == handler) {
            handlers[n] = nullptr;
            while (handlers_in_use > 0 && !handlers[handlers_in_use - 1])
                --handlers_in_use;
            return 0;
        }
    return -1;
}

int remove_handler(bg_func handler)
{
    if (serving_thread)
        return remove_held_handler(handler);
    std::lock_guard<std::mutex> guard(handlers_lock);
    return remove_held_handler(handler);
}

void allow_handlers()
{
    {
        std::lock_guard<std::mutex> guard(handlers_lock);
        --handlers_held_back;
    }
    handlers_allowed.notify_all();
}

void hold_handlers_back()
{
    std::lock_guard<std::mutex> guard(handlers_lock);
    ++handlers_held_back;
}

int handlers_are_held_back()
{
    return handlers_held_back.load();
}

} // namespace

void serve_x_events_when_they_come(std::chrono::milliseconds ceiling)
{
    ceiling_ms = static_cast<int>(ceiling.count());
    _bg_man_pthreads.init = start_thread;
    _bg_man_pthreads.exit = stop_thread;
    _bg_man_pthreads.register_func = add_handler;
    _bg_man_pthreads.unregister_func = remove_handler;
    _bg_man_pthreads.enable_interrupts = allow_handlers;
    _bg_man_pthreads.disable_interrupts = hold_handlers_back;
    _bg_man_pthreads.interrupts_disabled = handlers_are_held_back;
}

void send_drawing_to_the_display()
{
    wake_the_thread();
}
