#include "app/main_loop.h"

#include <chrono>
#include <thread>

#include "app/endings.h"
#include "app/key_table.h"
#include "app/snapshot.h"
#include "app/wake_up.h"
#include "display/markers.h"
#include "display/status_fields.h"
#include "display/strip_chart.h"
#include "fluxlog/flux_log.h"

namespace {

void discard_waiting_keys(const key_source &keys)
{
    while (keys.waiting())
        keys.next();
}

int last_waiting_key()
{
    return read_last_key(keypressed, readkey);
}

status_values current_status(const station &st)
{
    return {newest_sample(), f_log != nullptr, st.vertical_zoom, acquisition_interval[st.interval_index],
            sampling_paused.load(std::memory_order_relaxed), log_failing()};
}

station_facts facts_of(const station &st)
{
    station_facts facts;
    facts.log = !f_log ? log_state::off : log_failing() ? log_state::failing : log_state::on;
    facts.interval_ms = acquisition_interval[st.interval_index];
    facts.paused = sampling_paused.load(std::memory_order_relaxed);
    facts.has_extremes = st.markers.seen > 0;
    facts.highest = st.markers.flux_max;
    facts.lowest = st.markers.flux_min;
    facts.resets = st.resets;
    return facts;
}

void redraw_chart(station &st)
{
    const std::uint64_t newest = copy_history(st.chart_copy);
    draw_strip_chart(st.target, st.lay, st.vertical_zoom, st.chart_copy, slots_with_readings(newest));
    offer_new_readings(st.markers, st.chart_copy, newest);
    draw_markers(st.target, st.lay, st.markers);
}

// Nothing the screen shows changes between ticks and keys; the ceiling only redraws the fields.
constexpr std::chrono::seconds WAIT_CEILING{1};
constexpr std::chrono::milliseconds LONGEST_KEY_DELAY{20};

// The library calls the keyboard callback just before the key is in its buffer: a wake-up by a
// key waits the moment it takes to get there, so that the key is read on this pass, not lost.
void let_the_announced_key_arrive(const key_source &keys)
{
    if (!key_announced())
        return;
    const auto deadline = std::chrono::steady_clock::now() + LONGEST_KEY_DELAY;
    while (!keys.waiting() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

void sleep_until_work(const key_source &keys)
{
    if (!keys.waiting() && record_updated.load(std::memory_order_acquire) != -1 && !stop_signal_received())
        wait_for_work(WAIT_CEILING);
    let_the_announced_key_arrive(keys);
}

} // namespace

const key_source keyboard_keys = {keypressed, last_waiting_key};

void run_pass(station &st, int last_key)
{
    dispatch_key(st, last_key);
    draw_status_fields(st.target, st.lay, current_status(st));
    // Cleared before the history is read: a tick during the redraw raises it again.
    if (record_updated.load(std::memory_order_acquire) == -1 || last_key != 0) {
        record_updated.store(0, std::memory_order_relaxed);
        redraw_chart(st);
    }
}

int read_last_key(int (*pressed)(), int (*read)())
{
    int last = 0;
    while (pressed())
        last = read();
    return last;
}

void run_main_loop(station &st)
{
    st.quit_requested = 0;
    record_updated.store(0);
    discard_waiting_keys(st.keys);
    while (st.quit_requested == 0 && !stop_signal_received()) {
        const int last_key = st.keys.next();
        acquire_bitmap(st.target);
        run_pass(st, last_key);
        take_snapshot_if_due(st, std::chrono::steady_clock::now());
        if (st.watch)
            st.watch(st.target, st.lay.screen_w, st.lay.screen_h, facts_of(st));
        release_bitmap(st.target);
        if (st.pass_ended)
            st.pass_ended(last_key);
        sleep_until_work(st.keys);
    }
}
