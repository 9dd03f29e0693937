#include "app/main_loop.h"

#include <allegro.h>
#include <chrono>
#include <thread>

#include "app/endings.h"
#include "app/key_table.h"
#include "app/snapshot.h"
#include "app/wake_up.h"
#include "app/x_events.h"
#include "display/chart_canvas.h"
#include "display/markers.h"
#include "display/status_fields.h"
#include "display/strip_chart.h"

namespace {

// The keyboard's keys read so far, against those the library announced: the main thread's alone.
std::uint64_t keys_read = 0;

int read_counted_key()
{
    ++keys_read;
    return readkey();
}

int next_waiting_key()
{
    return read_next_key(keypressed, read_counted_key);
}

status_values current_status(const station &st)
{
    return {st.history->newest(), st.log->logging_on(), st.vertical_zoom, acquisition_interval[st.interval_index],
            st.history->reading_missing(), st.log->failing()};
}

station_facts facts_of(const station &st)
{
    station_facts facts;
    facts.log = !st.log->logging_on() ? log_state::off : st.log->failing() ? log_state::failing : log_state::on;
    facts.interval_ms = acquisition_interval[st.interval_index];
    facts.has_extremes = st.markers.seen > 0;
    facts.highest = st.markers.flux_max;
    facts.lowest = st.markers.flux_min;
    facts.resets = st.resets;
    return facts;
}

// A sample the chart has not been drawn with; a tick during the redraw leaves one for the next pass.
bool sample_came(const station &st)
{
    return st.history->newest_sequence() != st.chart_sequence;
}

// Never freed: the library may have ended before static objects do.
chart_canvas &the_chart_canvas()
{
    static chart_canvas *const canvas = new chart_canvas;
    return *canvas;
}

void redraw_chart(station &st)
{
    chart_canvas &canvas = the_chart_canvas();
    BITMAP *surface = canvas.surface_for(st.target);
    st.chart_sequence = st.history->copy(st.chart_copy);
    draw_strip_chart(surface, st.lay, st.vertical_zoom, st.chart_copy, slots_with_readings(st.chart_sequence));
    offer_new_readings(st.markers, st.chart_copy, st.chart_sequence);
    draw_markers(surface, st.lay, st.markers);
    canvas.show(st.target, st.lay);
}

// Nothing the screen shows changes between ticks and keys; the ceiling only redraws the fields.
constexpr std::chrono::seconds WAIT_CEILING{1};
// The library calls the keyboard callback just before the key is in its buffer: a wake-up by a
// key waits the moment it takes to get there, so that the key is read on the next pass, not
// after the ceiling. On a busy machine the library's thread can be kept from the processor for
// a while between the two; the ceiling is the longest worth waiting.
constexpr std::chrono::milliseconds LONGEST_KEY_DELAY = WAIT_CEILING;

void let_the_announced_key_arrive(const key_source &keys)
{
    if (keys_announced() <= keys_read)
        return;
    const auto deadline = std::chrono::steady_clock::now() + LONGEST_KEY_DELAY;
    while (!keys.waiting() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    // A key the library announced but never kept (its buffer full, say) is waited for once.
    if (!keys.waiting())
        keys_read = keys_announced();
}

void sleep_until_work(const station &st)
{
    if (!st.keys.waiting() && !sample_came(st) && !stop_signal_received())
        wait_for_work(WAIT_CEILING);
    let_the_announced_key_arrive(st.keys);
}

} // namespace

const key_source keyboard_keys = {keypressed, next_waiting_key};

void drop_waiting_keys()
{
    clear_keybuf();
    keys_read = keys_announced();
}

void run_pass(station &st, int last_key)
{
    dispatch_key(st, last_key);
    draw_status_fields(st.target, st.lay, current_status(st));
    if (sample_came(st) || last_key != 0)
        redraw_chart(st);
}

int read_next_key(int (*pressed)(), int (*read)())
{
    return pressed() ? read() : 0;
}

void run_main_loop(station &st)
{
    st.quit_requested = 0;
    while (st.quit_requested == 0 && !stop_signal_received()) {
        const int last_key = st.keys.next();
        acquire_bitmap(st.target);
        run_pass(st, last_key);
        take_snapshot_if_due(st, std::chrono::steady_clock::now());
        if (st.watch)
            st.watch(st.target, st.lay.screen_w, st.lay.screen_h, facts_of(st));
        release_bitmap(st.target);
        send_drawing_to_the_display();
        if (st.pass_ended)
            st.pass_ended(last_key);
        sleep_until_work(st);
    }
}
