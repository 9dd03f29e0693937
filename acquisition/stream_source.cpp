#include "acquisition/stream_source.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "sample/descriptor.h"
#include "sample/worker.h"

namespace {

using steady = std::chrono::steady_clock;

// How often the reader looks at the clock while the board says nothing.
constexpr std::chrono::milliseconds LOOK_AGAIN{200};
// How long the end waits for a message being written, and then for the reader to finish.
constexpr std::chrono::milliseconds LONGEST_WAIT_AT_END{250};

// Everything the reader thread touches, shared with it: a reader still stuck in a reconnection
// when the station ends is left to finish on its own, with its state alive.
class board_reader {
public:
    board_reader(std::unique_ptr<stream_link> link, int fd, const stream_options &options, stream_timing timing,
                 stream_reporter report)
        : link_(std::move(link)), timing_(timing), report_(std::move(report)), board_(fd),
          reader_(link_->name(), link_->setting(), options, timing, [this](const std::string &line) { say(line); },
                  moment::now())
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
            wake_reader_.reset(ends[0]);
            wake_writer_.reset(ends[1]);
        }
    }

    int take(steady::time_point now) { return reader_.take(now); }
    board_value last_board_value() const { return reader_.last_board_value(); }
    int board_range() const { return reader_.board_range(); }
    std::string pause_reason() const { return reader_.pause_reason(); }
    board_lines lines() const { return reader_.lines(); }

    void run()
    {
        while (!stopping_) {
            if (reader_.stopped())
                rest();
            else if (!board_.is_open())
                try_again();
            else
                read_board();
            reader_.look_at_clock(moment::now());
        }
    }

    // From the owner: a message being written may finish, none comes after.
    void stop()
    {
        std::unique_lock<std::mutex> quiet(saying_, std::defer_lock);
        const steady::time_point give_up = steady::now() + LONGEST_WAIT_AT_END;
        // Polled rather than a timed lock, which ThreadSanitizer does not follow. Standard error
        // that stays stuck past it is left to the message being written.
        while (!quiet.try_lock() && steady::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stopping_ = true;
        if (wake_writer_.is_open() && ::write(wake_writer_.get(), "x", 1) < 0) {
            // The pipe is full only if a wake-up is already waiting.
        }
    }

private:
    void say(const std::string &line)
    {
        const std::lock_guard<std::mutex> saying(saying_);
        if (!stopping_)
            report_(line);
    }

    // Waits for bytes (or the clock), then takes everything that is there.
    void read_board()
    {
        pollfd watched[2] = {{board_.get(), POLLIN, 0}, {wake_reader_.get(), POLLIN, 0}};
        if (poll(watched, 2, static_cast<int>(LOOK_AGAIN.count())) <= 0 || watched[1].revents)
            return;
        if (watched[0].revents & POLLIN)
            take_what_is_there();
        else if (watched[0].revents & (POLLHUP | POLLERR | POLLNVAL))
            lose("hang-up");
    }

    // One arrival: all that is there now, read at once and handed on with one moment.
    void take_what_is_there()
    {
        std::size_t filled = 0;
        std::string failure;
        while (filled < chunk_.size()) {
            const ssize_t got = ::read(board_.get(), chunk_.data() + filled, chunk_.size() - filled);
            if (got > 0) {
                filled += static_cast<std::size_t>(got);
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got == 0)
                failure = "the other end closed";
            else if (errno != EAGAIN && errno != EWOULDBLOCK)
                failure = std::strerror(errno);
            break;
        }
        if (filled > 0)
            reader_.take_bytes(chunk_.data(), filled, moment::now());
        if (!failure.empty())
            lose(failure);
    }

    void lose(const std::string &why)
    {
        board_.reset();
        reader_.lost(why);
    }

    void try_again()
    {
        if (wait_for_wake_up(timing_.retry) || stopping_)
            return;
        std::string error;
        std::string way_out;
        board_.reset(link_->open(error, way_out));
        if (board_.is_open())
            reader_.reconnected(moment::now());
        else
            reader_.reopening_failed(error);
    }

    // A board paused for good is not read any more.
    void rest()
    {
        board_.reset();
        wait_for_wake_up(std::chrono::hours(1));
    }

    bool wait_for_wake_up(std::chrono::milliseconds longest)
    {
        pollfd wake = {wake_reader_.get(), POLLIN, 0};
        return poll(&wake, 1, static_cast<int>(longest.count())) != 0;
    }

    std::unique_ptr<stream_link> link_;
    const stream_timing timing_;
    const stream_reporter report_;
    std::mutex saying_;
    std::atomic<bool> stopping_{false};

    // The reader thread's own, but for the tick's side of reader_.
    descriptor board_;
    descriptor wake_reader_;
    descriptor wake_writer_;
    stream_reader reader_;
    std::array<unsigned char, 65536> chunk_{};
};

class stream_source : public converter_source {
public:
    explicit stream_source(std::shared_ptr<board_reader> reader)
        : reader_(std::move(reader)), reading_([reader = reader_] { reader->run(); })
    {
    }

    ~stream_source() override
    {
        reader_->stop();
        reading_.finish_within(LONGEST_WAIT_AT_END);
    }

    int read() override { return reader_->take(steady::now()); }
    board_value last_board_value() const override { return reader_->last_board_value(); }
    int board_range() const override { return reader_->board_range(); }
    std::string pause_reason() const override { return reader_->pause_reason(); }
    board_lines lines() const override { return reader_->lines(); }

private:
    std::shared_ptr<board_reader> reader_;
    worker reading_;
};

} // namespace

source_opening open_stream_source(std::unique_ptr<stream_link> link, const stream_options &options,
                                  stream_timing timing, stream_reporter report)
{
    std::string error;
    std::string way_out;
    const int fd = link->open(error, way_out);
    if (fd < 0)
        return refused_opening(error, way_out);
    auto reader = std::make_shared<board_reader>(std::move(link), fd, options, timing, std::move(report));
    return {std::make_unique<stream_source>(std::move(reader)), "", ""};
}
