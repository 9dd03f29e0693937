// The real tick driven as fast as it goes against readers that copy the history as the main loop
// does. A counting source makes a torn or partly shifted copy, and a sample lost or doubled on its
// way through the feed, show as a gap in the counts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "acquisition/converter_port.h"
#include "acquisition/history.h"
#include "acquisition/reading_account.h"
#include "acquisition/sampling.h"
#include "acquisition/source_tcp.h"
#include "acquisition/stream_source.h"
#include "board_fixture.h"
#include "file_fixture.h"
#include "fluxlog/flux_log.h"
#include "tick_fixture.h"

namespace {

constexpr int ticks = 20000;

// Every slot one count after the slot before it, and time stamps never running backwards.
::testing::AssertionResult whole_shift(const flux_history &copy)
{
    for (int i = 1; i < HISTORY_SLOTS; ++i) {
        if (copy[i].flux != ((copy[i - 1].flux + 1) & 0xFF))
            return ::testing::AssertionFailure() << "gap between slots " << i - 1 << " and " << i << ": "
                                                 << copy[i - 1].flux << " then " << copy[i].flux;
        const auto stamp = [](const flux_sample &s) {
            return ((s.time.hour * 60 + s.time.minute) * 60 + s.time.second) * 100 + s.time.hundredths;
        };
        if (copy[i].date.day == copy[i - 1].date.day && stamp(copy[i]) < stamp(copy[i - 1]))
            return ::testing::AssertionFailure() << "time runs backwards at slot " << i;
    }
    return ::testing::AssertionSuccess();
}

// The number a copy gives for its newest slot is that sample's: the first reading counted 0.
::testing::AssertionResult numbered_as_counted(const flux_history &copy, std::uint64_t newest)
{
    if (copy[NEWEST_SLOT].flux == static_cast<int>((newest - 1) & 0xFF))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "sample " << newest << " holds " << copy[NEWEST_SLOT].flux;
}

// Every sample the feed handed, once, in order.
::testing::AssertionResult every_sample_once(const std::vector<recording_subscriber::handed> &taken)
{
    for (std::size_t i = 0; i < taken.size(); ++i) {
        if (taken[i].sequence != i + 1 || taken[i].sample.flux != static_cast<int>(i & 0xFF))
            return ::testing::AssertionFailure() << "handed #" << taken[i].sequence << " of " << taken[i].sample.flux
                                                 << " at place " << i + 1;
    }
    return ::testing::AssertionSuccess();
}

TEST(Concurrency, ReadersSeeOnlyWholeTicks)
{
    sample_history history;
    flux_log station_log;
    fed_tick fed{history.subscriber(), station_log.subscriber()};
    use_converter_source(std::make_unique<counting_source>());
    for (int i = 0; i < HISTORY_SLOTS; ++i)
        acquire_solar_flux(); // fill every slot, so that every copy can be checked whole

    temp_dir dir;
    std::atomic<bool> done{false};
    std::atomic<int> copies{0};
    std::atomic<int> failures{0};

    std::thread tick([&] {
        // The readers first: a tick that ran out before they copied anything would test nothing.
        while (copies.load() == 0)
            std::this_thread::yield();
        for (int i = 0; i < ticks; ++i) {
            acquire_solar_flux();
            // Now and then the writer catches up: a full queue would lose readings by design.
            if (i % 512 == 0)
                station_log.flush(std::chrono::seconds(20));
        }
        done = true;
    });
    auto chart_reader = [&] {
        static thread_local flux_history copy;
        std::uint64_t drawn = 0;
        while (!done) {
            // As the main loop asks whether a sample came since it drew.
            if (history.newest_sequence() < drawn)
                ++failures;
            drawn = history.copy(copy);
            if (!whole_shift(copy) || !numbered_as_counted(copy, drawn))
                ++failures;
            ++copies;
        }
    };
    std::thread chart_a(chart_reader);
    std::thread chart_b(chart_reader);
    std::thread status([&] {
        while (!done) {
            const flux_sample newest = history.newest();
            if (newest.flux < 0 || newest.flux > 255)
                ++failures;
        }
    });
    // F1, F3 and F1 again, over and over while the tick writes its lines: each logging period
    // into a file of its own, so that each file shows whether its period kept every tick.
    std::atomic<int> periods{0};
    std::thread keys([&] {
        for (int i = 0; !done; ++i) {
            station_log.toggle(dir.file("period-" + std::to_string(i) + ".log").c_str());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            station_log.write_separator();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            station_log.close();
            periods = i + 1;
        }
    });
    tick.join();
    chart_a.join();
    chart_b.join();
    status.join();
    keys.join();
    ASSERT_TRUE(station_log.flush(std::chrono::seconds(20)));
    release_port();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(copies.load(), 0);
    flux_history last;
    EXPECT_EQ(history.copy(last), static_cast<std::uint64_t>(HISTORY_SLOTS + ticks));
    EXPECT_TRUE(whole_shift(last));
    EXPECT_TRUE(numbered_as_counted(last, HISTORY_SLOTS + ticks));
    const std::vector<recording_subscriber::handed> taken = fed.recorder.taken();
    EXPECT_EQ(taken.size(), static_cast<std::size_t>(HISTORY_SLOTS + ticks));
    EXPECT_TRUE(every_sample_once(taken));

    int samples = 0;
    for (int period = 0; period < periods; ++period) {
        std::istringstream log(read_file(dir.file("period-" + std::to_string(period) + ".log")));
        std::string line;
        int previous = -1;
        for (int number = 1; std::getline(log, line); ++number) {
            if (line == "-----------")
                continue;
            ASSERT_EQ(line.size(), 26u) << "period " << period << " line " << number << ": " << line;
            const int count = std::stoi(line.substr(23));
            if (previous >= 0) {
                ASSERT_EQ(count, (previous + 1) & 0xFF) << "a tick lost or doubled in period " << period;
            }
            previous = count;
            ++samples;
        }
    }
    EXPECT_GT(samples, 0) << "no period caught a tick";
}

// The tick reading a network board while the board's own thread publishes what arrives: every
// value the tick sees is one the board sent, and never older than one it saw before.
TEST(Concurrency, TickReadsWhatTheBoardsThreadPublishes)
{
    tcp_board board;
    tcp_setting setting;
    std::string error;
    ASSERT_TRUE(parse_tcp_setting("127.0.0.1:" + std::to_string(board.port()), setting, error));
    for (const bool mean : {false, true}) {
        setting.options.mean = mean;
        source_opening opening =
            open_stream_source(make_tcp_link(setting), setting.options, {}, [](const std::string &) {});
        ASSERT_NE(opening.source, nullptr) << opening.error;
        ASSERT_TRUE(board.accept_station());
        std::atomic<bool> reading{true};
        // The last value again and again until the tick is done: a mean that takes in readings from
        // before it (a tick or the reader held up on a busy machine) stays below it.
        std::thread sender([&] {
            for (int value = 0; reading; value = std::min(value + 1, 255)) {
                board.send(std::string(1, static_cast<char>(value)));
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        int previous = NO_READING;
        int backwards = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (previous != 255 && std::chrono::steady_clock::now() < deadline) {
            const int got = opening.source->read();
            if (got != NO_READING && got < previous)
                ++backwards;
            if (got != NO_READING)
                previous = got;
        }
        reading = false;
        sender.join();
        board.hang_up();
        EXPECT_EQ(backwards, 0) << (mean ? "mean" : "newest");
        EXPECT_EQ(previous, 255) << "the tick never saw the last readings";
    }
}

// The reader publishing chunks of every size, all of readings of 120, while the tick takes the mean
// as fast as it can: a copy with the count of one chunk and the sum of another gives another mean.
TEST(Concurrency, TickNeverSeesHalfAPublishedChunk)
{
    reading_account account(true, 255);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        for (std::uint64_t n = 0; n < 1000000; ++n) {
            chunk_readings chunk;
            chunk.count = n % 4096 + 1;
            chunk.sum = 120 * chunk.count;
            chunk.newest = 120;
            account.publish(chunk, std::chrono::steady_clock::now() + std::chrono::hours(1));
        }
        done = true;
    });
    int others = 0;
    int takes = 0;
    while (!done) {
        const int got = account.take(std::chrono::steady_clock::now());
        if (got != NO_READING && got != 120)
            ++others;
        ++takes;
    }
    reader.join();
    EXPECT_EQ(others, 0) << "of " << takes << " takes";
    EXPECT_EQ(account.take(std::chrono::steady_clock::now()), 120);
}

// A board on a pipe that, once lost, hangs in its reopening (a name look-up to a silent server, a
// connect to a full listener) until the test lets it go.
class hanging_link : public stream_link {
public:
    struct gate {
        std::promise<void> entered;
        std::promise<void> released;
        std::shared_future<void> release = released.get_future().share();
    };

    hanging_link(int fd, std::shared_ptr<gate> shared) : fd_(fd), gate_(std::move(shared)) {}

    int open(std::string &error, std::string &) override
    {
        if (fd_ >= 0)
            return std::exchange(fd_, -1);
        gate_->entered.set_value();
        gate_->release.wait();
        error = "no answer";
        return -1;
    }
    std::string name() const override { return "board.local:5000"; }
    std::string setting() const override { return "tcp:board.local:5000"; }

private:
    int fd_;
    std::shared_ptr<gate> gate_;
};

// The end of the source (Escape, a stop signal) while its reader hangs in a reconnection: the end
// comes at once, the reader says nothing more and finishes when the reopening does.
TEST(Concurrency, EndingNeverWaitsForABoardsReconnection)
{
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    auto gate = std::make_shared<hanging_link::gate>();
    std::future<void> entered = gate->entered.get_future();
    std::mutex said_mutex;
    std::vector<std::string> said;
    stream_timing timing;
    timing.retry = std::chrono::milliseconds(10);
    source_opening opening = open_stream_source(std::make_unique<hanging_link>(ends[0], gate), stream_options{},
                                                timing, [&](const std::string &line) {
                                                    const std::lock_guard<std::mutex> hold(said_mutex);
                                                    said.push_back(line);
                                                });
    ASSERT_NE(opening.source, nullptr);
    close(ends[1]); // the board is lost, and its reopening hangs
    ASSERT_EQ(entered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    std::future<void> ended = std::async(std::launch::async, [&] { opening.source.reset(); });
    EXPECT_EQ(ended.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the end waited for the reconnection";
    gate->released.set_value();
    ended.wait();
    const std::lock_guard<std::mutex> hold(said_mutex);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind("vantor: lost board.local:5000 (", 0), 0u) << said[0];
}

} // namespace
