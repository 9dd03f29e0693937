/*
 * Checks by elapsed time that signals and keys end a wait early, and that a wait without them
 * lasts to its ceiling. The wake-up is shared by the whole process: it is opened once for the
 * suite and drained before each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/wake_up.h"

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

class WakeUp : public ::testing::Test {
protected:
    static void SetUpTestSuite() { open_wake_up(); }
    void SetUp() override { wait_for_work(0ms); } // nothing left over from another test

    static std::chrono::milliseconds waited(std::chrono::milliseconds ceiling)
    {
        const auto start = steady::now();
        wait_for_work(ceiling);
        return std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - start);
    }
};

TEST_F(WakeUp, ASampleOrAKeyFromAnotherThreadEndsTheSleep)
{
    const std::uint64_t keys_before = keys_announced();
    // The plus turns each lambda into a plain function pointer, giving the list one element type.
    for (auto signal : {+[] { signal_wake_up(); }, +[] { announce_key(0x3000); }}) {
        std::thread other([signal] {
            std::this_thread::sleep_for(50ms);
            signal();
        });
        EXPECT_LT(waited(30s), 10s) << "the wake-up was not seen";
        // Needed before the thread object goes out of scope, since destroying a joinable thread
        // ends the program.
        other.join();
    }
    EXPECT_EQ(keys_announced(), keys_before + 1) << "a key is counted once, a wake-up not at all";
}

TEST_F(WakeUp, WakeUpsWhileBusyAreKeptOnceAndTheCeilingHolds)
{
    signal_wake_up();
    signal_wake_up();
    EXPECT_LT(waited(30s), 10s) << "a wake-up signalled before the wait was lost";
    // The first wait used up both signals, so this one must run its course; 90 of 100 ms leaves
    // room for timer rounding.
    EXPECT_GE(waited(100ms), 90ms) << "two wake-ups woke twice";
    EXPECT_EQ(announce_key(0x592B), 0x592B) << "the library gets its key back unchanged";
}

} // namespace
