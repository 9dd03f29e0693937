#include "acquisition/stream_source.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

#include "acquisition/descriptor.h"
#include "acquisition/printable.h"
#include "acquisition/reading_account.h"
#include "acquisition/stream_parser.h"

namespace {

using steady = std::chrono::steady_clock;
using wall = std::chrono::system_clock;

// How often the reader looks at the clock while the board says nothing.
constexpr std::chrono::milliseconds LOOK_AGAIN{200};

class stream_source : public converter_source {
public:
    stream_source(std::unique_ptr<stream_link> link, int fd, stream_options options, stream_timing timing,
                  stream_reporter report)
        : link_(std::move(link)), timing_(timing), report_(std::move(report)), account_(options.mean, timing.hold),
          board_(fd), parser_(options.text), name_(link_->name())
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
            wake_reader_.reset(ends[0]);
            wake_writer_.reset(ends[1]);
        }
        quiet_since_ = steady::now();
        quiet_since_wall_ = wall::now();
        reader_ = std::thread([this] { run(); });
    }

    ~stream_source() override
    {
        stopping_ = true;
        if (wake_writer_.is_open() && ::write(wake_writer_.get(), "x", 1) < 0) {
            // The pipe is full only if a wake-up is already waiting.
        }
        reader_.join();
    }

    int read() override { return account_.take(steady::now()); }

private:
    void run()
    {
        while (!stopping_) {
            if (!board_.is_open())
                try_again();
            else
                read_board();
            const steady::time_point now = steady::now();
            watch_silence(now);
            report_ignored(now);
        }
    }

    // Waits for bytes (or the clock), then takes everything that is there.
    void read_board()
    {
        pollfd watched[2] = {{board_.get(), POLLIN, 0}, {wake_reader_.get(), POLLIN, 0}};
        if (poll(watched, 2, static_cast<int>(LOOK_AGAIN.count())) <= 0 || watched[1].revents)
            return;
        if (watched[0].revents & POLLIN) {
            unsigned char chunk[4096];
            for (;;) {
                const ssize_t got = ::read(board_.get(), chunk, sizeof chunk);
                if (got > 0) {
                    take_chunk(chunk, static_cast<std::size_t>(got));
                    continue;
                }
                if (got == 0)
                    lose("the other end closed");
                else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    lose(std::strerror(errno));
                break;
            }
            give_text_hint();
        } else if (watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            lose("hang-up");
        }
    }

    // One reading of the clocks and one publication for the chunk: its readings arrived together.
    void take_chunk(const unsigned char *bytes, std::size_t length)
    {
        chunk_readings readings;
        parser_.feed(bytes, length, [&readings](int reading) { readings.add(reading); });
        if (readings.count == 0)
            return;
        const steady::time_point arrived = steady::now();
        account_.publish(readings, arrived);
        note_readings(arrived, wall::now());
    }

    void note_readings(steady::time_point arrived, wall::time_point arrived_wall)
    {
        if (silence_reported_) {
            const auto paused = std::chrono::duration_cast<std::chrono::seconds>(arrived_wall - quiet_since_wall_);
            report_("vantor: readings from " + name_ + " again at " + local_clock_time(arrived_wall) + " (paused " +
                    spoken_duration(paused) + ")");
            silence_reported_ = false;
        }
        quiet_since_ = arrived;
        quiet_since_wall_ = arrived_wall;
    }

    // A lost board gives nothing newer, so sampling pauses at once rather than after the hold.
    void lose(const std::string &why)
    {
        board_.reset();
        account_.lose();
        silence_reported_ = true;
        report_("vantor: lost " + name_ + " (" + why + "); sampling paused, trying again every second");
    }

    void try_again()
    {
        pollfd wake = {wake_reader_.get(), POLLIN, 0};
        if (poll(&wake, 1, static_cast<int>(timing_.retry.count())) != 0 || stopping_)
            return;
        std::string error;
        std::string way_out;
        board_.reset(link_->open(error, way_out));
        if (!board_.is_open())
            return;
        parser_.restart_line();
        report_("vantor: reconnected to " + name_ + " at " + local_clock_time(wall::now()));
    }

    void watch_silence(steady::time_point now)
    {
        if (silence_reported_ || now - quiet_since_ <= timing_.hold)
            return;
        report_("vantor: no reading from " + name_ + " since " + local_clock_time(quiet_since_wall_) +
                "; sampling paused");
        silence_reported_ = true;
    }

    // The first ignored line at once, then a count at most once a report period.
    void report_ignored(steady::time_point now)
    {
        if (ignored_reported_ && now - last_ignored_report_ < timing_.ignored_report)
            return;
        std::string example;
        const std::size_t count = parser_.take_ignored(example);
        if (count == 0)
            return;
        report_("vantor: ignored " + std::to_string(count) + (count == 1 ? " line" : " lines") + " from " + name_ +
                (count == 1 ? " that is" : " that are") + " not a number 0-255, e.g. \"" + printable(example) +
                "\"");
        ignored_reported_ = true;
        last_ignored_report_ = now;
    }

    void give_text_hint()
    {
        if (parser_.take_text_hint())
            report_("vantor: what comes from " + name_ + " looks like text lines: use " + link_->setting() + ",text");
    }

    std::unique_ptr<stream_link> link_;
    const stream_timing timing_;
    const stream_reporter report_;

    // Published by the reader, taken by the tick.
    reading_account account_;
    std::atomic<bool> stopping_{false};

    // The reader's own.
    descriptor board_;
    descriptor wake_reader_;
    descriptor wake_writer_;
    stream_parser parser_;
    std::string name_;
    steady::time_point quiet_since_;
    wall::time_point quiet_since_wall_;
    bool silence_reported_ = false;
    bool ignored_reported_ = false;
    steady::time_point last_ignored_report_{};
    std::thread reader_;
};

} // namespace

std::vector<std::string> split_setting(const std::string &argument)
{
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (std::size_t end; (end = argument.find(',', begin)) != std::string::npos; begin = end + 1)
        parts.push_back(argument.substr(begin, end - begin));
    parts.push_back(argument.substr(begin));
    return parts;
}

bool parse_stream_option(const std::string &word, stream_options &options)
{
    if (word == "text")
        options.text = true;
    else if (word == "mean")
        options.mean = true;
    else
        return false;
    return true;
}

void report_on_stderr(const std::string &line)
{
    // One write, so that lines from two threads never interleave.
    const std::string whole = line + "\n";
    if (::write(STDERR_FILENO, whole.data(), whole.size()) < 0) {
        // Nowhere left to say it.
    }
}

source_opening open_stream_source(std::unique_ptr<stream_link> link, stream_options options, stream_timing timing,
                                  stream_reporter report)
{
    std::string error;
    std::string way_out;
    const int fd = link->open(error, way_out);
    if (fd < 0)
        return refuse(error, way_out);
    return {std::make_unique<stream_source>(std::move(link), fd, options, timing, std::move(report)), "", ""};
}

std::string local_clock_time(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local;
    localtime_r(&seconds, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

std::string spoken_duration(std::chrono::seconds length)
{
    const long total = static_cast<long>(length.count());
    const long hours = total / 3600;
    const long minutes = total % 3600 / 60;
    const long seconds = total % 60;
    if (hours > 0)
        return std::to_string(hours) + " h " + std::to_string(minutes) + " min";
    if (minutes > 0)
        return std::to_string(minutes) + " min " + std::to_string(seconds) + " s";
    return std::to_string(seconds) + " s";
}
