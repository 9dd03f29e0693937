// The ticks of a station without a display: the library's timer needs a system driver, so a
// thread of the station's own keeps the schedule there.
#pragma once

#include <chrono>
#include <memory>

class worker;

// Calls tick every period, on absolute deadlines of the steady clock: no drift, and after the
// process was held up the schedule goes on from now, without a burst of missed ticks.
class own_timer {
public:
    explicit own_timer(void (*tick)());
    ~own_timer();
    own_timer(const own_timer &) = delete;
    own_timer &operator=(const own_timer &) = delete;

    // Starts ticking, or re-times in place: the first tick of the new period comes one period
    // from now, as the library's timer does when it is installed again.
    void run_every(std::chrono::milliseconds period);

private:
    struct state;
    std::unique_ptr<state> state_;
    std::unique_ptr<worker> ticking_; // from the first run_every on
};
