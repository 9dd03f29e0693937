#include "app/endings.h"

#include <allegro.h>
#include <X11/Xlib.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "fluxlog/flux_log.h"
#include "sample/stderr_line.h"

namespace {

std::atomic<int> stop_signal{0};
void (*signal_hook)() = nullptr;
// Xlib's handler of a lost display takes no context of ours: the log it writes out is set here once,
// by main, before the display can be lost, and outlives the library.
flux_log *log_to_write_out = nullptr;

void note_stop_signal(int number)
{
    stop_signal.store(number, std::memory_order_relaxed);
    if (signal_hook)
        signal_hook();
}

// Called on the library's input thread: it only notes the stop, as the signal handler does.
void window_closed()
{
    note_stop_signal(SIGTERM);
}

// Xlib would call exit() after this, and the library's exit handler then hangs on a lock of its
// own thread: end here instead, without running exit handlers.
int display_lost(Display *display)
{
    const int error = errno;
    const char *reason = (error == 0 || error == EPIPE || error == EAGAIN) ? "the X server went away"
                                                                          : std::strerror(error);
    say_on_stderr("vantor: lost the display %s (%s); ending", DisplayString(display), reason);
    // What is queued goes out first; once the writer's lock is held no line is half-written. A
    // stuck disk does not keep us, though.
    log_to_write_out->flush(std::chrono::seconds(2));
    const auto writer_held = log_to_write_out->hold_writer(std::chrono::seconds(1));
    _exit(1);
}

sigset_t station_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2})
        sigaddset(&signals, number);
    return signals;
}

} // namespace

void hold_station_signals()
{
    const sigset_t signals = station_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void release_station_signals()
{
    const sigset_t signals = station_signals();
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

void catch_stop_signals(void (*on_signal)())
{
    signal_hook = on_signal;
    struct sigaction action {};
    action.sa_handler = note_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        sigaction(number, &action, nullptr);
    // A message to a stderr whose reader has gone fails and is dropped, instead of killing us.
    signal(SIGPIPE, SIG_IGN);
}

bool stop_signal_received()
{
    return stop_signal.load(std::memory_order_relaxed) != 0;
}

void end_when_the_window_is_closed()
{
    set_close_button_callback(window_closed);
}

void end_when_the_display_is_lost(flux_log &log)
{
    log_to_write_out = &log;
    XSetIOErrorHandler(display_lost);
}
