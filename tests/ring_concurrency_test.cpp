// The one-way ring and the wake signal between two real threads, as the web view, the publisher and
// the alerts use them: under the race detector a slot read before its value is whole, or a raise
// that no wait sees, shows here.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "sample/one_way_ring.h"
#include "sample/wake_signal.h"

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// Two words, so that a value read half-written does not pass for another one.
struct numbered {
    std::uint64_t number;
    std::uint64_t complement;
};

TEST(ConcurrencyRing, EveryNumberPushedArrivesOnceAndInOrderAndTheRestAreCountedAsDropped)
{
    constexpr std::uint64_t PUSHES = 200000;
    one_way_ring<numbered, 16> ring;
    wake_signal wake;
    ASSERT_TRUE(wake.ready());
    std::vector<std::uint64_t> accepted;
    std::uint64_t dropped = 0;
    std::atomic<bool> pushing{true};
    std::thread producer([&] {
        for (std::uint64_t n = 1; n <= PUSHES; ++n) {
            if (ring.push({n, ~n}))
                accepted.push_back(n);
            else
                ++dropped;
            wake.raise();
        }
        pushing = false;
        wake.raise();
    });
    std::vector<std::uint64_t> arrived;
    bool torn = false;
    const auto take = [&](const numbered &value) {
        torn = torn || value.complement != ~value.number;
        arrived.push_back(value.number);
    };
    // Both ways a consumer takes: the web view drains, the publisher and the alerts take one at a time.
    for (bool one_at_a_time = false;; one_at_a_time = !one_at_a_time) {
        const bool last_pass = !pushing;
        if (one_at_a_time) {
            while (const numbered *oldest = ring.oldest()) {
                take(*oldest);
                ring.drop_oldest();
            }
        } else {
            ring.drain(take);
        }
        if (last_pass)
            break;
        wake.wait(10s);
    }
    producer.join();
    EXPECT_FALSE(torn) << "a value was read before it was whole";
    EXPECT_EQ(accepted.size() + dropped, PUSHES);
    EXPECT_EQ(arrived, accepted) << "a number lost, doubled or out of order";
}

// Through wait() alone, and through a poll among other descriptors (the publisher's broker socket,
// the X connection), here a pipe that never becomes readable.
TEST(ConcurrencyRing, ARaiseFromAnotherThreadWakesTheWaiterAndRaisesMeanwhileWakeItOnce)
{
    int pipe_ends[2];
    ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
    const std::function<void(const wake_signal &, std::chrono::milliseconds)> waits[] = {
        [](const wake_signal &wake, std::chrono::milliseconds longest) { wake.wait(longest); },
        [&](const wake_signal &wake, std::chrono::milliseconds longest) {
            pollfd watched[2] = {wake.poll_entry(), {pipe_ends[0], POLLIN, 0}};
            poll(watched, 2, static_cast<int>(longest.count()));
            wake.take(watched[0]);
        },
    };
    for (std::size_t way = 0; way < std::size(waits); ++way) {
        wake_signal wake;
        ASSERT_TRUE(wake.ready());
        const auto waited = [&](std::chrono::milliseconds longest) {
            const auto start = steady::now();
            waits[way](wake, longest);
            return steady::now() - start;
        };
        std::thread raiser([&] {
            std::this_thread::sleep_for(50ms);
            wake.raise();
        });
        EXPECT_LT(waited(30s), 10s) << "way " << way << ": the raise from another thread was not seen";
        raiser.join();
        wake.raise();
        wake.raise();
        EXPECT_LT(waited(30s), 10s) << "way " << way << ": a raise before the wait was lost";
        EXPECT_GE(waited(100ms), 90ms) << "way " << way << ": two raises woke twice";
    }
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

} // namespace
