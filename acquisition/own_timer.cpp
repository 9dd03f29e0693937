#include "acquisition/own_timer.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "sample/worker.h"

using steady = std::chrono::steady_clock;

struct own_timer::state {
    void (*tick)();
    std::mutex mutex;
    std::condition_variable changed;
    std::chrono::milliseconds period{0};
    steady::time_point next{};
    bool stopping = false;

    void run()
    {
        std::unique_lock<std::mutex> hold(mutex);
        while (!stopping) {
            const steady::time_point now = steady::now();
            if (now < next) {
                changed.wait_until(hold, next); // woken early by a new period or the end: look again
                continue;
            }
            advance(now);
            // Unlocked so that run_every can take the mutex during a tick; the deadline has
            // already moved, so a re-timing made meanwhile stands.
            hold.unlock();
            tick();
            hold.lock();
        }
    }

    // The next deadline on the grid that lies ahead: a tick missed while held up is not made up.
    void advance(steady::time_point now)
    {
        next += period;
        // With a period of 100 ms, a deadline of 1000 and now at 1350, next becomes 1100, then
        // gains (250 / 100 + 1) * 100 = 300, giving 1400.
        if (next <= now)
            next += ((now - next) / period + 1) * period;
    }
};

own_timer::own_timer(void (*tick)()) : state_(std::make_unique<state>())
{
    state_->tick = tick;
}

// The tick never waits, so the thread ends within one tick: it is waited for without a limit, as
// it needs its state to the last.
own_timer::~own_timer()
{
    {
        std::lock_guard<std::mutex> hold(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    ticking_.reset();
}

void own_timer::run_every(std::chrono::milliseconds period)
{
    {
        std::lock_guard<std::mutex> hold(state_->mutex);
        state_->period = period;
        state_->next = steady::now() + period;
    }
    state_->changed.notify_all();
    if (!ticking_)
        ticking_ = std::make_unique<worker>([timer = state_.get()] { timer->run(); });
}
