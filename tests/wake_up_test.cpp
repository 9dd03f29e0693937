/*
 * Checks that the main wait ends early on a signal or a key, keeps a wake-up that comes before it,
 * and otherwise sleeps up to its ceiling. The wake-up state belongs to the process, so it is
 * opened once for the suite and drained before each test. A separate test covers the check of the
 * library's release string.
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
    // The unary plus turns each lambda into a plain function pointer; without it the two would
    // have different types and could not share one list.
    for (auto signal : {+[] { signal_wake_up(); }, +[] { announce_key(0x3000); }}) {
        std::thread other([signal] {
            std::this_thread::sleep_for(50ms);
            signal();
        });
        // A lost wake-up ends at the 30 s ceiling and fails the 10 s limit, so the test cannot
        // hang, and a slow machine has ample room.
        EXPECT_LT(waited(30s), 10s) << "the wake-up was not seen";
        other.join();
    }
    EXPECT_TRUE(key_announced());
    EXPECT_FALSE(key_announced()) << "a key is announced once";
}

TEST_F(WakeUp, WakeUpsWhileBusyAreKeptOnceAndTheCeilingHolds)
{
    signal_wake_up();
    signal_wake_up();
    EXPECT_LT(waited(30s), 10s) << "a wake-up signalled before the wait was lost";
    EXPECT_GE(waited(100ms), 90ms) << "two wake-ups woke twice";
    EXPECT_EQ(announce_key(0x592B), 0x592B) << "the library gets its key back unchanged";
}

TEST(LibraryRelease, OnlyTheReleaseTheWaitWasWrittenForReachesItsPrivateState)
{
    struct {
        const char *library_id;
        bool known;
    } const cases[] = {
        {"Allegro 4.4.3, Unix", true},
        {"Allegro 4.4.3", true},
        {"Allegro 4.4.2, Unix", false},
        {"Allegro 4.4.31, Unix", false},
        {"Allegro 4.4.3.1, Unix", false},
        {"Allegro 4.2.3, Unix", false},
        {"Allegro 5.4.3, Unix", false},
        {"Allegro 4.4", false},
        {"Allegro 4.4., Unix", false},
        {"Allegro 4..4.3", false},
        {"Allegro -4.4.3", false},
        {"allegro 4.4.3, Unix", false},
        {"Allegro4.4.3", false},
        {"", false},
        {nullptr, false},
    };
    // All three numbers must match whole, so 4.4.31 is not taken for 4.4.3.
    for (const auto &c : cases)
        EXPECT_EQ(library_id_is_release(c.library_id, 4, 4, 3), c.known) << (c.library_id ? c.library_id : "null");
}

} // namespace
