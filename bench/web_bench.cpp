// The web view's delay: from the tick that takes a reading to an event-stream client holding it,
// with the station's own timer at 100 ms, the real tick, hub and server in this process and the
// clients on loopback sockets. Alone, and as one of 32 clients.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/converter_port.h"
#include "acquisition/source_registry.h"
#include "acquisition/sampling.h"
#include "web/web_view.h"
#include "web_client.h"

namespace {

using steady = std::chrono::steady_clock;

// Slots are reused by sequence modulo 65536, so at ten ticks a second a stamp lasts about 109
// minutes before a later tick overwrites it. Atomic, because stamps are written and read on
// different threads.
constexpr std::size_t MOST_TICKS = 1 << 16;
std::array<std::atomic<std::int64_t>, MOST_TICKS> tick_at_ns{};

std::int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now().time_since_epoch()).count();
}

// Subscribed just before the web view.
void note_tick(void *, const flux_sample &, std::uint64_t sequence, std::time_t)
{
    tick_at_ns[sequence % MOST_TICKS].store(now_ns(), std::memory_order_relaxed);
}

int connect_to(int port)
{
    const int fd = connect_to_port(port);
    if (fd < 0) {
        std::perror("vantor_web_bench: connect");
        std::exit(1);
    }
    const std::string request = "GET /readings HTTP/1.0\r\n\r\n";
    // MSG_NOSIGNAL turns a connection already closed by the server into an error return instead of
    // a SIGPIPE that would kill the bench.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0)
        std::exit(1);
    return fd;
}

// Reads the stream until stopped; with delays, the time from each reading's tick to its arrival.
void follow(int fd, const std::atomic<bool> &running, std::vector<double> *delays)
{
    std::string text;
    char chunk[65536];
    while (running.load()) {
        const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        // Taken before any parsing, once per chunk: readings that arrive together share one
        // arrival time.
        const std::int64_t arrived = now_ns();
        if (got <= 0)
            return;
        if (!delays)
            continue;
        text.append(chunk, static_cast<std::size_t>(got));
        for (std::size_t at; (at = text.find("\nid: ")) != std::string::npos;) {
            const std::size_t end = text.find('\n', at + 5);
            // The id may be cut off between two chunks; it stays in text until the rest has come.
            if (end == std::string::npos)
                break;
            const std::uint64_t sequence = std::strtoull(text.c_str() + at + 5, nullptr, 10);
            delays->push_back(static_cast<double>(arrived - tick_at_ns[sequence % MOST_TICKS].load()) / 1e6);
            // The newline after the id is kept, since it may be the one that opens the next match;
            // what comes before it is dropped, so text does not grow over the run.
            text.erase(0, end);
        }
    }
}

void measure(int port, int clients, int seconds)
{
    std::atomic<bool> running{true};
    std::vector<double> delays;
    std::vector<int> fds;
    std::vector<std::thread> readers;
    for (int i = 0; i < clients; ++i) {
        fds.push_back(connect_to(port));
        // Just the first client fills delays, so one thread writes it and it needs no lock; it is
        // read after the joins.
        readers.emplace_back(follow, fds.back(), std::cref(running), i == 0 ? &delays : nullptr);
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    running = false;
    // A reader blocked in recv would not see the flag; the shutdown wakes it. The descriptors are
    // closed after the joins, so that no number is reused while a reader still holds it.
    for (const int fd : fds)
        shutdown(fd, SHUT_RDWR);
    for (std::thread &reader : readers)
        reader.join();
    for (const int fd : fds)
        close(fd);
    if (delays.size() < 10) {
        std::printf("tick to an event-stream client, %d clients: too few readings (%zu)\n", clients, delays.size());
        return;
    }
    delays.erase(delays.begin()); // the first may have been a replay of what came before
    std::sort(delays.begin(), delays.end());
    // With 299 readings left, the indexes are 149 for the median and 299 * 99 / 100 = 296 for the
    // 99th percentile.
    std::printf("tick to an event-stream client holding its reading, %d client%s at 100 ms: median %.2f ms, "
                "99th percentile %.2f ms (%zu readings)\n",
                clients, clients == 1 ? "" : "s", delays[delays.size() / 2], delays[delays.size() * 99 / 100],
                delays.size());
}

} // namespace

int main(int argc, char **argv)
{
    // An argument that is no number reads as 0 and becomes 5 seconds, about 50 ticks, enough for
    // the ten readings measure asks for.
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
    char directory[] = "/tmp/vantor-web-bench-XXXXXX";
    if (!mkdtemp(directory))
        return 1;
    web_view_settings settings;
    settings.log_name = std::string(directory) + "/flux.log";
    settings.source = "sim";
    settings.wake_station = [] {};
    static web_view served(settings);
    if (const std::string failure = served.start(); !failure.empty()) {
        std::fprintf(stderr, "vantor_web_bench: %s\n", failure.c_str());
        return 1;
    }
    static sample_feed feed;
    feed.subscribe({nullptr, note_tick, nullptr});
    feed.subscribe(served.subscriber());
    choose_sample_feed(feed);
    use_converter_source(open_converter_source("sim:1").source);
    choose_tick_clock(tick_clock::own_thread);
    start_sampling(1); // 100 ms
    measure(served.port(), 1, seconds);
    measure(served.port(), 32, seconds);
    // The ticks stop before the server they feed.
    stop_sampling();
    served.stop();
    rmdir(directory);
    return 0;
}
