/*
 * Turns a key value into a change of the station: dispatch_key finds the value in key_table and
 * runs its handler on the station it was given. Handlers change the station's own fields directly,
 * but reach the log, the picture file, the sampling and standard output through st.effects, so
 * another set of effects can replace program_effects. The effects and the log must therefore be
 * set before a key is dispatched.
 */
#include "app/key_table.h"

#include <allegro.h>

#include <cstdio>
#include <ctime>

#include "display/hard_copy.h"
#include "display/markers.h"
#include "display/strip_chart.h"

namespace {

void log_toggle(station &st)
{
    st.effects->toggle_log(*st.log, st.log_file_name.c_str());
}

void hard_copy(station &st)
{
    // set_up_panel made the layout from this bitmap's own width and height, so the copy covers all
    // of it.
    st.effects->hard_copy(st.target, st.lay.screen_w, st.lay.screen_h);
}

void marker_reset(station &st)
{
    // The record is taken before reset_markers runs, so it keeps the markers' seen value from
    // before the reset.
    st.resets = {st.resets.count + 1, std::time(nullptr), st.markers.seen, st.log->logging_on()};
    reset_markers(st.markers);
    st.effects->write_separator(*st.log);
}

// Re-installed even when unchanged: the library keeps the ticks' rhythm then.
void interval_down(station &st)
{
    st.interval_index = shorter_interval(st.interval_index);
    st.effects->sample_every(st.interval_index);
}

void interval_up(station &st)
{
    st.interval_index = longer_interval(st.interval_index);
    st.effects->sample_every(st.interval_index);
}

void quit(station &st)
{
    // Only leaves a request in the station; nothing is shut down inside the handler.
    st.quit_requested = -1;
}

void zoom_out(station &st)
{
    st.vertical_zoom = smaller_zoom(st.vertical_zoom);
}

void zoom_in(station &st)
{
    st.vertical_zoom = larger_zoom(st.vertical_zoom);
}

void toggle_the_log(flux_log &log, const char *name)
{
    log.toggle(name);
}

void separate_in_the_log(flux_log &log)
{
    log.write_separator();
}

void save_whole_screen(BITMAP *target, int width, int height)
{
    save_hard_copy(target, width, height);
}

// One line on standard output: a dialog could not be dismissed under the full-screen station,
// which would hang until someone killed it.
void say_not_managed(int value)
{
    std::printf("Key...%d is not managed.\n", value);
    // Standard output to a pipe or file is buffered, so without the flush the line could appear
    // much later.
    std::fflush(stdout);
}

} // namespace

// A binding matches scancode and ASCII together. One key with '=' (61) or '+' (43) gives two
// different values, hence its two entries.
const key_binding key_table[KEY_BINDINGS] = {
    {KEY_F1 << 8, "F1", log_toggle},
    {KEY_F2 << 8, "F2", hard_copy},
    {KEY_F3 << 8, "F3", marker_reset},
    {KEY_F4 << 8, "F4", interval_down},
    {KEY_F5 << 8, "F5", interval_up},
    {(KEY_ESC << 8) | 27, "Escape", quit},
    {(KEY_MINUS_PAD << 8) | '-', "keypad minus", zoom_out},
    {(KEY_PLUS_PAD << 8) | '+', "keypad plus", zoom_in},
    // A keyboard without a keypad (a laptop's): its obvious zoom keys must not end the station.
    {(KEY_MINUS << 8) | '-', "minus", zoom_out},
    {(KEY_EQUALS << 8) | '+', "plus", zoom_in},
    {(KEY_EQUALS << 8) | '=', "equals", zoom_in},
};

// The entries are matched to the fields of station_effects by position, so their order must follow
// the struct's.
const station_effects program_effects = {start_sampling, toggle_the_log, save_whole_screen, separate_in_the_log,
                                         say_not_managed};

const key_binding *find_binding(int value)
{
    for (const key_binding &binding : key_table) {
        if (binding.value == value)
            return &binding;
    }
    return nullptr;
}

void dispatch_key(station &st, int value)
{
    // Without this test 0 would find no binding and could end the station as an unused key.
    if (value == 0)
        return;
    if (const key_binding *binding = find_binding(value)) {
        binding->run(st);
        return;
    }
    // The key is reported below whether or not it also ends the station.
    if (st.unused == unused_keys::end_station)
        st.quit_requested = -1;
    st.effects->key_not_managed(value);
}
