// vantor: acquisition and display station of a 10-12 GHz solar radio telescope.
#include <allegro.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "acquisition/converter_port.h"
#include "acquisition/history.h"
#include "acquisition/sampling.h"
#include "app/command_line.h"
#include "app/endings.h"
#include "app/main_loop.h"
#include "app/settings.h"
#include "app/wake_up.h"
#include "app/station.h"
#include "display/layout.h"
#include "display/panel.h"
#include "fluxlog/flux_log.h"

namespace {

// What the end waits for the log's queue to be written out; a stuck disk gets no longer.
constexpr std::chrono::seconds LONGEST_LOG_ENDING{2};

[[noreturn]] void usage(const char *program)
{
    std::printf(USAGE_FORMAT, program);
    std::exit(1);
}

int report_no_graphics()
{
    // Without a system driver allegro_message has nobody to speak through.
    const char *reason = allegro_error[0] ? allegro_error
                                          : "the graphics library could not start (is there a display? check DISPLAY)";
    std::fprintf(stderr, "Unable to set any graphic mode\n%s\n", reason);
    return 1;
}

// The memory locking that interrupt-driven DOS needs for what the tick touches; no-ops elsewhere,
// kept for the same start-up order. Here, where all of it is known.
void lock_shared_memory()
{
    LOCK_VARIABLE(record_updated);
    LOCK_VARIABLE(record);
    LOCK_VARIABLE(f_log);
    LOCK_FUNCTION(acquire_solar_flux);
}

int report_no_mode()
{
    set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
    allegro_message("Unable to set any graphic mode\n%s\n", allegro_error);
    return 1;
}

// The caution screen's pause, cut short by a stop signal: a service manager's stop is not kept
// waiting for ten seconds.
void show_caution_until_done(const layout &lay)
{
    constexpr int STEP_MS = 50;
    show_caution_screen(screen, lay, 0);
    for (int waited = 0; waited < CAUTION_PAUSE_MS && !stop_signal_received(); waited += STEP_MS)
        rest(STEP_MS);
}

void set_up_screen(station &st, const resolution &mode, bool caution)
{
    st.target = screen;
    st.markers = initial_extremes();
    st.lay = init_layout(SCREEN_W, SCREEN_H);
    st.vertical_zoom = FIRST_VERTICAL_ZOOM;
    if (caution)
        show_caution_until_done(st.lay);
    draw_static_panel(screen, st.lay);
    if (logos_wanted(mode))
        draw_logos(screen, st.lay);
}

} // namespace

int main(int argc, char **argv)
{
    const std::string port_failure = acquire_port(std::getenv("VANTOR_SOURCE"));
    if (argc < 3)
        usage(argv[0]);
    const resolution *mode = find_resolution(argv[1]);
    if (!mode)
        usage(argv[0]);
    bool log_at_start = false;
    snapshot_setting snapshot;
    for (const std::string &refusal : {port_failure, read_log_setting(std::getenv("VANTOR_LOG"), log_at_start),
                                       read_snapshot_setting(std::getenv("VANTOR_SNAPSHOT"), snapshot)}) {
        if (!refusal.empty()) {
            std::fprintf(stderr, "%s\n", refusal.c_str());
            return 1;
        }
    }
    // The tick reads the local time zone; load it now rather than on the timer thread.
    tzset();
    // Refused before the screen is touched: a service manager tries again, the observer sees why.
    if (log_at_start && !open_log(argv[2])) {
        std::fprintf(stderr, "vantor: %s; VANTOR_LOG=on needs the log: fix its path or permissions\n",
                     log_open_failure().c_str());
        return 1;
    }

    if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0)
        return report_no_graphics();
    install_keyboard();
    install_timer();
    if (set_gfx_mode(GFX_AUTODETECT, mode->width, mode->height, 0, 0) != 0)
        return report_no_mode();
    end_when_the_display_is_lost();
    open_wake_up();
    // After the library's start-up, which sets handlers of its own for some of these.
    catch_stop_signals(signal_wake_up);
    keyboard_callback = announce_key;
    set_sample_listener(signal_wake_up);

    static station st;
    st.log_file_name = argv[2];
    st.snapshot = snapshot;
    set_up_screen(st, *mode, caution_wanted(argc, argv));
    clear_history();
    lock_shared_memory();
    start_sampling(st.interval_index);

    run_main_loop(st);

    stop_sampling();
    finish_log(LONGEST_LOG_ENDING);
    release_port();
    return 0;
}
END_OF_MAIN()
