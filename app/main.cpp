// vantor: acquisition and display station of a 10-12 GHz solar radio telescope.
#include <allegro.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "acquisition/converter_port.h"
#include "acquisition/history.h"
#include "acquisition/sampling.h"
#include "app/alerts.h"
#include "app/command_line.h"
#include "app/display_access.h"
#include "app/endings.h"
#include "app/main_loop.h"
#include "app/settings.h"
#include "app/signal_keys.h"
#include "app/wake_up.h"
#include "app/x_events.h"
#include "bursts/live_bursts.h"
#include "app/station.h"
#include "display/layout.h"
#include "display/panel.h"
#include "display/picture_writer.h"
#include "fluxlog/flux_log.h"
#include "logs/events_search.h"
#include "network/publisher.h"
#include "sample/stderr_line.h"
#include "station/clock_state.h"
#include "station/station_file.h"
#include "web/web_view.h"

namespace {

// What the end waits for the log's queue to be written out; a stuck disk gets no longer.
constexpr std::chrono::seconds LONGEST_LOG_ENDING{2};
// And for a hard copy or a snapshot still on its way.
constexpr std::chrono::seconds LONGEST_PICTURE_ENDING{2};
// And for the web view's server, which a client's download from a stuck disk could hold.
constexpr std::chrono::seconds LONGEST_WEB_ENDING{2};
// And for the alert worker, which a stuck disk's statvfs could hold; a running alert program is left
// to end by itself.
constexpr std::chrono::seconds LONGEST_ALERT_ENDING{1};
// And for the publisher, which gives the broker the log's last lines meanwhile.
constexpr std::chrono::seconds LONGEST_PUBLISHER_ENDING{2};

int usage(const char *program)
{
    std::printf(USAGE_FORMAT, program);
    return 1;
}

// The refusal's line on standard error; false when there is none.
bool refused(const std::string &refusal)
{
    if (refusal.empty())
        return false;
    write_stderr_line(refusal);
    return true;
}

// The caution's lines, at once: its last line's end is the line writer's.
void say_caution_on_stderr()
{
    std::string caution = caution_text();
    caution.pop_back();
    write_stderr_line(caution);
}

// Without a system driver allegro_message has nobody to speak through.
int report_no_graphics(const std::string &reason)
{
    say_on_stderr("Unable to set any graphic mode\n%s", reason.c_str());
    return 1;
}

int report_no_mode()
{
    set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
    allegro_message("Unable to set any graphic mode\n%s\n", allegro_error);
    return 1;
}

// The caution screen's pause, cut short by a stop signal: a service manager's stop is not kept
// waiting for ten seconds. Keys typed meanwhile are dropped as it ends; any typed after it count.
void show_caution_until_done(BITMAP *target, const layout &lay)
{
    constexpr int STEP_MS = 50;
    show_caution_screen(target, lay, 0);
    send_drawing_to_the_display();
    for (int waited = 0; waited < CAUTION_PAUSE_MS && !stop_signal_received(); waited += STEP_MS)
        rest(STEP_MS);
    drop_waiting_keys();
}

// With a screen the caution is shown for its pause; without one its lines are said once.
void set_up_panel(station &st, const resolution &mode, bool caution, screen_kind kind)
{
    st.markers = initial_extremes();
    st.lay = init_layout(st.target->w, st.target->h);
    if (caution && kind != screen_kind::none)
        show_caution_until_done(st.target, st.lay);
    else if (caution)
        say_caution_on_stderr();
    draw_static_panel(st.target, st.lay);
    if (logos_wanted(mode))
        draw_logos(st.target, st.lay);
}

// The full screen or a window on the X server, its keyboard and the library's timer; an exit
// status when that cannot be had.
int start_on_the_display(station &st, const resolution &mode, screen_kind kind, const display_probe &probe)
{
    if (!probe.refusal().empty())
        return report_no_graphics(probe.refusal());
    serve_x_events_when_they_come();
    if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0)
        return report_no_graphics(allegro_error[0] ? allegro_error : "the graphics library could not start");
    install_keyboard();
    install_timer();
    const int driver = kind == screen_kind::window ? GFX_AUTODETECT_WINDOWED : GFX_AUTODETECT;
    if (set_gfx_mode(driver, mode.width, mode.height, 0, 0) != 0)
        return report_no_mode();
    end_when_the_display_is_lost();
    end_when_the_window_is_closed();
    // After the library's start-up, which sets handlers of its own for some of these.
    catch_stop_signals(signal_wake_up);
    release_station_signals();
    keyboard_callback = announce_key;
    st.target = screen;
    return 0;
}

// No X server at all: the panel in a memory bitmap of the mode's size, drawn as on the screen,
// ticks from a thread of the station's own, and two commands by signal.
int start_without_a_display(station &st, const resolution &mode)
{
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(8);
    set_palette(default_palette); // the palette a screen mode starts with: the same colours
    st.target = create_bitmap(mode.width, mode.height);
    if (!st.target) {
        say_on_stderr("vantor: no memory for a %s panel; ending", mode.name);
        return 1;
    }
    catch_stop_signals(signal_wake_up);
    catch_command_signals(signal_wake_up);
    release_station_signals();
    choose_tick_clock(tick_clock::own_thread);
    st.keys = {signalled_key_waiting, read_signalled_key};
    return 0;
}

// --help and --version: answered before anything is touched.
bool answered_information(int argc, char **argv)
{
    switch (information_asked(argc, argv)) {
    case information_request::help:
        std::printf("%s", help_text(argv[0]).c_str());
        return true;
    case information_request::version:
        std::printf("%s\n", version_text().c_str());
        return true;
    case information_request::none:
        break;
    }
    return false;
}

// Bound before the screen is touched, like the log: a port that cannot be had is refused at once.
bool start_serving(const http_setting &http, const std::string &source, const station_description &station,
                   const char *log_name)
{
    web_view_settings web;
    web.station = station;
    web.address = http.address;
    web.port = http.port;
    web.log_name = log_name;
    web.source = source.empty() ? "the parallel port" : source;
    web.source_setting = source;
    web.source_lines = converter_lines;
    web.wake_station = signal_wake_up;
    web.pause_reason = converter_pause_reason;
    std::string serving;
    if (refused(start_web_view(web, serving)))
        return false;
    say_on_stderr("vantor: the web view is at %s", serving.c_str());
    return true;
}

void finish_serving()
{
    if (!stop_web_view(LONGEST_WEB_ENDING))
        say_on_stderr("vantor: the web view's server is still busy after %d s; ending without it",
                      static_cast<int>(LONGEST_WEB_ENDING.count()));
}

void finish_alerts()
{
    if (!stop_alerts(LONGEST_ALERT_ENDING))
        say_on_stderr("vantor: the alert worker is still busy after %d s; ending without it",
                      static_cast<int>(LONGEST_ALERT_ENDING.count()));
}

void end_pictures()
{
    if (!finish_pictures(LONGEST_PICTURE_ENDING))
        say_on_stderr("vantor: a picture is still being written after %d s; ending without it",
                      static_cast<int>(LONGEST_PICTURE_ENDING.count()));
}

// The live bursts, published as the finder tells them (on the tick's thread: publish_burst never waits).
class publisher_bursts final : public burst_listener {
public:
    void told(burst_phase phase, const burst_event &event) override { publish_burst(event, phase); }
};

void finish_publishing()
{
    if (!stop_publisher(LONGEST_PUBLISHER_ENDING))
        say_on_stderr("vantor: the publisher is still busy after %d s; ending without it",
                      static_cast<int>(LONGEST_PUBLISHER_ENDING.count()));
}

bool serving_web_view = false;

// The main loop's watch: the web view's pass with the log's troubles, and the log's state for the
// alerts (only the main thread asks the log).
void watch_station(BITMAP *target, int width, int height, const station_facts &shown)
{
    if (serving_web_view) {
        station_facts facts = shown;
        facts.log_reason = log_trouble();
        facts.lost_readings = lost_log_readings();
        web_view_pass(target, width, height, facts);
    }
    tell_alerts_log_failing(log_failing());
    tell_publisher_log(logging_on(), log_failing());
}

// Every way out of main, once something may have started, ends here as the end after Escape
// does: each part in this order, only what was started, and each stuck one given up on after its
// time. The log's and the pictures' ends do nothing when nothing was begun.
struct station_ending {
    bool web_view_started = false;
    bool sampling_started = false;
    bool alerts_started = false;
    bool publisher_started = false;

    station_ending() = default;
    station_ending(const station_ending &) = delete;
    station_ending &operator=(const station_ending &) = delete;
    ~station_ending()
    {
        if (sampling_started)
            stop_sampling();
        if (alerts_started)
            finish_alerts();
        if (web_view_started)
            finish_serving();
        end_pictures();
        finish_log(LONGEST_LOG_ENDING);
        if (publisher_started)
            finish_publishing();
        release_port();
    }
};

// The tick's one way out, in this order: the history first, so that whoever the sample wakes finds
// it there; the web view, the alerts, the publisher and the live burst finder last, the least
// urgent. The finder tells the web view, the alerts (start_alerts made them its listener) and the
// publisher.
void feed_the_station(sample_feed &feed, sample_history &history, live_bursts &bursts, bool serving, bool alerting,
                      bool publishing)
{
    feed.subscribe(history.subscriber());
    feed.subscribe(log_subscriber());
    feed.subscribe(wake_up_subscriber());
    if (serving) {
        feed.subscribe(web_view_subscriber());
        bursts.listen(web_view_burst_listener());
    }
    if (alerting)
        feed.subscribe(alert_subscriber());
    if (publishing) {
        feed.subscribe(publisher_subscriber());
        static publisher_bursts published;
        bursts.listen(published);
    }
    if (serving || alerting || publishing)
        feed.subscribe(bursts.subscriber());
    choose_sample_feed(feed);
}

} // namespace

int main(int argc, char **argv)
{
    hold_station_signals();
    if (answered_information(argc, argv))
        return 0;
    // Before any thread that could use it.
    open_wake_up();
    // The command line and every setting are checked before anything is opened: a mistyped one
    // never connects a network board. A parallel port's lines turn to input only afterwards, which
    // is safe: the station never drives them, it only reads them.
    const resolution *mode = argc < 3 ? nullptr : find_resolution(argv[1]);
    if (!mode)
        return usage(argv[0]);
    station_settings settings;
    if (refused(read_station_settings(from_environment, settings)))
        return 1;
    for (const std::string &line : unknown_setting_lines(environ))
        say_on_stderr("%s", line.c_str());
    station_description description;
    bool described = false;
    if (const std::string wrong = read_station_setting(settings.station_file.c_str(), description, described);
        !wrong.empty()) {
        say_on_stderr("vantor: %s", wrong.c_str());
        return 1;
    }
    network_settings network;
    if (refused(network_of_station(description, settings.station_file, argv[2], network)))
        return 1;
    // Before any thread that could speak (a board's reader, the web view): the probe borrows
    // standard error for Xlib's words.
    std::optional<display_probe> probe;
    if (settings.screen != screen_kind::none)
        probe.emplace();
    // The tick and a board's reader read the local time zone; load it before either runs.
    tzset();
    station_ending ending;
    // Refused before the screen is touched (and the port before the log is opened): a service
    // manager tries again, the observer sees why.
    if (refused(acquire_port(settings.source.c_str())))
        return 1;
    if (settings.http.on) {
        if (!start_serving(settings.http, settings.source, description, argv[2]))
            return 1;
        ending.web_view_started = true;
    }
    if (settings.log_at_start && !open_log(argv[2])) {
        say_on_stderr("vantor: %s; VANTOR_LOG=on needs the log: fix its path or permissions",
                      log_open_failure().c_str());
        return 1;
    }

    static station st;
    const int failed = settings.screen == screen_kind::none ? start_without_a_display(st, *mode)
                                                            : start_on_the_display(st, *mode, settings.screen, *probe);
    probe.reset();
    if (failed)
        return failed;
    static sample_feed feed;
    static sample_history history;
    // On the board's own scale where it has more than 8 bits, as the tools find them in its logs.
    const int range = converter_board_range();
    static site_sun sun(description);
    static live_bursts bursts(finder_settings(description, range > 0 ? range : 255), sun.if_known());
    const bool alerting = !settings.alert_program.empty();
    if (alerting) {
        start_alerts(settings.alert_program, argv[2], bursts, description);
        ending.alerts_started = true;
    }
    // A login that cannot be used is said, and the station goes on without the network.
    ending.publisher_started =
        !network.broker.empty() && !refused(start_publisher(network, argv[2], converter_pause_reason));
    feed_the_station(feed, history, bursts, settings.http.on, alerting, ending.publisher_started);
    st.history = &history;
    st.log_file_name = argv[2];
    st.snapshot = settings.snapshot;
    st.interval_index = settings.interval_index;
    st.vertical_zoom = settings.zoom;
    st.unused = settings.unused;
    serving_web_view = settings.http.on;
    if (settings.http.on || alerting || ending.publisher_started)
        st.watch = watch_station;
    set_up_panel(st, *mode, caution_wanted(argc, argv), settings.screen);
    // Every stamp is only as good as the clock: said once, as sampling starts.
    if (const std::string warning = clock_warning(read_clock_state()); !warning.empty())
        say_on_stderr("vantor: %s", warning.c_str());
    start_sampling(st.interval_index);
    ending.sampling_started = true;

    run_main_loop(st);
    return 0;
}
END_OF_MAIN()
