// How long to wait before trying a broker again: the longest pause doubles with each failure in a
// row, from FIRST_BACK_OFF to LONGEST_BACK_OFF, and the pause is drawn from its upper half, so that
// stations (and collectors) that lost the same broker come back spread out.
#pragma once

#include <chrono>
#include <random>

constexpr std::chrono::milliseconds FIRST_BACK_OFF{250};
constexpr std::chrono::milliseconds LONGEST_BACK_OFF{8000};

class back_off {
public:
    back_off();

    // After a failure: the pause before the next attempt.
    std::chrono::milliseconds next_pause();
    // After a success: the next failure pauses as the first did.
    void reset() { failures_ = 0; }

private:
    int failures_ = 0;
    std::minstd_rand random_;
};
