/*
 * Lets tests put a board in front of the station's stream code in two ways. The live boards hand
 * it real descriptors, a pseudo-terminal or a loopback connection, and the test then waits in real
 * time for lines the station reports, collected under a lock. The played board uses neither
 * threads nor waiting: it feeds timed events straight into a stream reader on an invented clock,
 * and turns its readings into a short text to compare.
 */
#include "board_fixture.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <thread>

#include "acquisition/stream_reader.h"

pty_board::pty_board(const std::string &link_path) : link_path_(link_path)
{
    plug_in();
}

pty_board::~pty_board()
{
    unplug();
}

void pty_board::plug_in()
{
    char name[128];
    termios raw;
    cfmakeraw(&raw);
    // Both ends are kept: the test writes to the master, and holding the slave open keeps the
    // terminal alive when the station closes its own descriptor.
    if (openpty(&master_, &slave_, name, &raw, nullptr) != 0)
        ADD_FAILURE() << "no pseudo-terminal";
    // symlink fails when the name exists, so a link left from before has to go first.
    std::remove(link_path_.c_str());
    if (symlink(name, link_path_.c_str()) != 0)
        ADD_FAILURE() << "cannot link " << link_path_;
}

// The link goes first, as udev removes a by-id name: left behind, it would name whichever
// pseudo-terminal next gets the same number, another test's board perhaps.
void pty_board::unplug()
{
    std::remove(link_path_.c_str());
    // Each descriptor is set to -1 after closing, so the destructor can follow an unplug made by
    // the test without closing a number that something else may now own.
    for (int *fd : {&master_, &slave_}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

void pty_board::send(const std::string &bytes)
{
    // A short write fails the test too. ASSERT_EQ returns from this function alone; the test
    // itself runs on.
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

tcp_board::tcp_board()
{
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at 0, so the kernel picks a free one and tests can run side by side.
    // getsockname reads back which it was, for port().
    if (bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        ADD_FAILURE() << "no loopback listener";
    port_ = ntohs(address.sin_port);
}

tcp_board::~tcp_board()
{
    hang_up();
    close(listener_);
}

bool tcp_board::accept_station(std::chrono::milliseconds within)
{
    // poll gives 0 when the time runs out and -1 on an error; both count as no connection. There
    // is room for one connection, so hang up before accepting the next.
    pollfd waiting = {listener_, POLLIN, 0};
    if (poll(&waiting, 1, static_cast<int>(within.count())) != 1)
        return false;
    connection_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return connection_ >= 0;
}

void tcp_board::send(const std::string &bytes)
{
    // MSG_NOSIGNAL turns writing to a closed connection into a failed assertion; without it
    // SIGPIPE could end the whole test program.
    ASSERT_EQ(::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

void tcp_board::hang_up()
{
    if (connection_ >= 0)
        close(connection_);
    connection_ = -1;
}

// The function returned holds a pointer to this object, which must therefore outlive whatever
// reports through it. The lock lets lines arrive on another thread while the test reads them.
stream_reporter said_lines::reporter()
{
    return [this](const std::string &line) {
        std::lock_guard<std::mutex> hold(mutex_);
        lines_.push_back(line);
    };
}

std::vector<std::string> said_lines::all()
{
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
}

bool said_lines::wait_for(const std::string &part, std::chrono::milliseconds within)
{
    // The lock is taken inside all(), once a round and for the copy alone. Holding it here would
    // block the reporter, and all() would lock the same mutex twice.
    return eventually(
        [&] {
            for (const std::string &line : all()) {
                if (line.find(part) != std::string::npos)
                    return true;
            }
            return false;
        },
        within);
}

bool eventually(const std::function<bool()> &condition, std::chrono::milliseconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    // The condition is tried before the deadline is looked at, so even a time of zero gives it one
    // chance.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<board_event> every(int start_ms, int spacing_ms, int count, const std::function<std::string(int)> &produce)
{
    std::vector<board_event> events;
    for (int n = 0; n < count; ++n)
        events.push_back({start_ms + n * spacing_ms, produce(n)});
    return events;
}

std::vector<board_event> operator+(std::vector<board_event> first, const std::vector<board_event> &second)
{
    first.insert(first.end(), second.begin(), second.end());
    // Stable, so that events of the same moment keep their order, those of first before those of
    // second: a board can send and then be lost in the same millisecond.
    std::stable_sort(first.begin(), first.end(),
                     [](const board_event &a, const board_event &b) { return a.at_ms < b.at_ms; });
    return first;
}

namespace {

// The test's clock: a fixed start, so that every run gives the same moments.
moment at_ms(int ms)
{
    const moment start{std::chrono::steady_clock::time_point(std::chrono::hours(1000)),
                       std::chrono::system_clock::time_point(std::chrono::hours(500000))};
    return {start.steady + std::chrono::milliseconds(ms), start.wall + std::chrono::milliseconds(ms)};
}

void happen(stream_reader &reader, const board_event &event)
{
    const moment when = at_ms(event.at_ms);
    if (event.what == board_event::lose)
        reader.lost("hang-up");
    else if (event.what == board_event::back)
        reader.reconnected(when);
    else
        reader.take_bytes(reinterpret_cast<const unsigned char *>(event.bytes.data()), event.bytes.size(), when);
}

// "7 7 7 -" as "7*3 -".
std::string runs_of(const std::vector<std::string> &tokens)
{
    std::string runs;
    for (std::size_t i = 0; i < tokens.size();) {
        std::size_t end = i;
        while (end < tokens.size() && tokens[end] == tokens[i])
            ++end;
        runs += (runs.empty() ? "" : " ") + tokens[i] + (end - i > 1 ? "*" + std::to_string(end - i) : "");
        i = end;
    }
    return runs;
}

// Undoes runs_of: "255*3 -" becomes three "255" and one "-". Expectations may thus be written as
// "7 7" or "7*2" alike.
std::vector<std::string> tokens_of(const std::string &runs)
{
    std::vector<std::string> tokens;
    std::istringstream words(runs);
    for (std::string word; words >> word;) {
        const std::size_t star = word.find('*');
        const std::size_t times = star == std::string::npos ? 1 : std::stoul(word.substr(star + 1));
        tokens.insert(tokens.end(), times, word.substr(0, star));
    }
    return tokens;
}

} // namespace

played_board play_board(const std::string &options, const std::vector<board_event> &events, int interval_ms,
                        int until_ms)
{
    played_board played;
    stream_options chosen;
    std::string error;
    // The options begin with a comma, so "dev" stands in for the device: ",text" is split as
    // "dev,text", and the first word is skipped below.
    const std::vector<std::string> words = split_setting("dev" + options);
    if (!parse_stream_options({words.begin() + 1, words.end()}, chosen, error))
        ADD_FAILURE() << options << ": " << error;
    stream_reader reader("/dev/ttyUSB0", "serial:/dev/ttyUSB0", chosen, {},
                         [&played](const std::string &line) { played.said.push_back(line); }, at_ms(0));
    std::vector<std::string> ticks;
    auto next = events.begin();
    // With an interval of 100 and an end of 300 the ticks are at 50, 150 and 250. An event at
    // exactly 50 still comes before the first tick; one after 250 is not played. The events must
    // be in order of time, since next only moves forward.
    for (int tick = interval_ms / 2; tick < until_ms; tick += interval_ms) {
        for (; next != events.end() && next->at_ms <= tick; ++next)
            happen(reader, *next);
        reader.look_at_clock(at_ms(tick));
        const int reading = reader.take(at_ms(tick).steady);
        ticks.push_back(reading == NO_READING ? "-" : std::to_string(reading));
    }
    played.ticks = runs_of(ticks);
    return played;
}

bool ticks_match(const std::string &expected, const std::string &got)
{
    const std::vector<std::string> wanted = tokens_of(expected);
    const std::vector<std::string> seen = tokens_of(got);
    // The sizes are compared first because std::equal, given no end for the second list, would
    // read past it. "#*2 -" matches "7 9 -" but not "7 - -": a "#" needs some reading.
    return wanted.size() == seen.size() &&
           std::equal(wanted.begin(), wanted.end(), seen.begin(), [](const std::string &w, const std::string &s) {
               return w == s || (w == "#" && s != "-");
           });
}
