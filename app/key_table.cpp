#include "app/key_table.h"

#include "display/hard_copy.h"
#include "display/strip_chart.h"
#include "fluxlog/flux_log.h"

namespace {

void log_toggle(station &st)
{
    toggle_log(st.log_file_name.c_str());
}

void hard_copy(station &st)
{
    save_hard_copy(st.target, st.lay.screen_w, st.lay.screen_h);
}

void marker_reset(station &st)
{
    reset_markers(st.markers);
    write_separator();
}

void interval_down(station &st)
{
    st.interval_index = shorter_interval(st.interval_index);
    // Re-installed even when unchanged: the library keeps the ticks' rhythm then.
    start_sampling(st.interval_index);
}

void interval_up(station &st)
{
    st.interval_index = longer_interval(st.interval_index);
    start_sampling(st.interval_index);
}

void quit(station &st)
{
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

} // namespace

const key_binding key_table[8] = {
    {0x2F00, "F1", log_toggle},        {0x3000, "F2", hard_copy},          {0x3100, "F3", marker_reset},
    {0x3200, "F4", interval_down},     {0x3300, "F5", interval_up},        {0x3B1B, "Escape", quit},
    {0x582D, "keypad minus", zoom_out}, {0x592B, "keypad plus", zoom_in},
};

const key_binding *find_binding(int key)
{
    for (const key_binding &binding : key_table) {
        if (binding.value == key)
            return &binding;
    }
    return nullptr;
}

void dispatch_key(station &st, int key)
{
    if (key == 0)
        return;
    if (const key_binding *binding = find_binding(key)) {
        binding->run(st);
        return;
    }
    st.quit_requested = -1;
    allegro_message("Key...%d is not managed.", key);
}

int read_last_key(int (*pressed)(), int (*read)())
{
    int last = 0;
    while (pressed())
        last = read();
    return last;
}
