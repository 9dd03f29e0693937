// The input thread as the library drives it, without an X server: its handlers run when the station
// has drawn, never while the library holds them back, and the library's exit from inside a handler
// (its way out when the X connection ends) neither deadlocks nor runs the handler again.
#include <gtest/gtest.h>

#include <allegro.h>
#include <allegro/platform/aintunix.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/x_events.h"

namespace {

using namespace std::chrono_literals;

std::atomic<int> runs{0};
std::atomic<bool> leave_from_inside{false};
// The count before the fixture registered the handler: registering may run it before the test looks.
int runs_before_registering = 0;

void counting_handler(int threaded)
{
    EXPECT_EQ(threaded, 1);
    ++runs;
    if (leave_from_inside.exchange(false)) {
        _unix_bg_man->unregister_func(counting_handler);
        _unix_bg_man->exit();
    }
}

// Whether the handlers ran again within the time, from the count they had.
bool ran_again(int before, std::chrono::milliseconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (runs.load() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    return runs.load() != before;
}

// A ceiling no test waits for: whatever runs the handlers is what the test did.
constexpr auto NEVER = std::chrono::hours(1);

void start_thread(std::chrono::milliseconds ceiling)
{
    serve_x_events_when_they_come(ceiling);
    _unix_bg_man = &_bg_man_pthreads;
    ASSERT_EQ(_unix_bg_man->init(), 0);
    runs_before_registering = runs.load();
    ASSERT_EQ(_unix_bg_man->register_func(counting_handler), 0);
}

class InputThread : public ::testing::Test {
protected:
    void SetUp() override { start_thread(NEVER); }
    void TearDown() override
    {
        _unix_bg_man->unregister_func(counting_handler);
        _unix_bg_man->exit();
    }
};

class InputThreadWithItsCeiling : public InputThread {
protected:
    void SetUp() override { start_thread(X_EVENTS_CEILING); }
};

TEST_F(InputThreadWithItsCeiling, HandlersRunUnaskedAtTheCeiling)
{
    for (int time = 0; time < 3; ++time)
        EXPECT_TRUE(ran_again(runs.load(), 30s)) << "nothing ran the handler within the ceiling";
}

TEST_F(InputThread, HandlersRunOnceTheStationHasDrawnButNotWhileHeldBack)
{
    EXPECT_TRUE(ran_again(runs_before_registering, 30s)) << "registering did not run the handler";
    for (int time = 0; time < 3; ++time) {
        const int before = runs.load();
        send_drawing_to_the_display();
        EXPECT_TRUE(ran_again(before, 30s)) << "the drawing was not sent";
    }

    _unix_bg_man->disable_interrupts();
    _unix_bg_man->disable_interrupts();
    EXPECT_EQ(_unix_bg_man->interrupts_disabled(), 2);
    const int held = runs.load();
    send_drawing_to_the_display();
    std::this_thread::sleep_for(300ms); // a while: nothing may run meanwhile
    _unix_bg_man->enable_interrupts();
    EXPECT_EQ(runs.load(), held) << "a handler ran while the library held them back";
    _unix_bg_man->enable_interrupts();
    EXPECT_TRUE(ran_again(held, 30s)) << "the handlers were held back for good";
}

TEST_F(InputThread, TheLibrarysExitFromInsideAHandlerEndsTheThread)
{
    leave_from_inside = true;
    send_drawing_to_the_display();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (leave_from_inside.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(leave_from_inside.load()) << "the handler did not run";
    const int after_exit = runs.load();
    send_drawing_to_the_display();
    EXPECT_FALSE(ran_again(after_exit, 300ms)) << "the thread went on after the library's exit";
    const int before_restart = runs.load();
    ASSERT_EQ(_unix_bg_man->init(), 0) << "the library could not start it again";
    ASSERT_EQ(_unix_bg_man->register_func(counting_handler), 0);
    EXPECT_TRUE(ran_again(before_restart, 30s)) << "the started thread did not run the handler";
}

} // namespace
