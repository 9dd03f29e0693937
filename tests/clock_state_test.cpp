/*
 * Checks that only a clock known to be unsynchronised gives a warning, that an unknown state gives
 * none, and that the running system's own clock state can be read.
 */
#include <gtest/gtest.h>

#include "station/clock_state.h"

namespace {

TEST(ClockState, OnlyAnUnsynchronisedClockIsSaid)
{
    EXPECT_EQ(clock_warning(clock_state{true, 0.002}), "");
    EXPECT_EQ(clock_warning(std::nullopt), "");
    EXPECT_EQ(clock_warning(clock_state{false, 16}),
              "the system clock is not synchronised (estimated error 16.000 s): the readings' time stamps may be off; "
              "start an NTP client (systemd-timesyncd, chrony)");
    const std::optional<clock_state> now = read_clock_state();
    ASSERT_TRUE(now) << "the kernel answers any process";
    EXPECT_GE(now->error_s, 0);
}

} // namespace
