// vantor: acquisition and display station of a 10-12 GHz solar radio telescope.
#include <allegro.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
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
    end_when_the_display_is_lost(*st.log);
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
std::unique_ptr<web_view> start_serving(const http_setting &http, const std::string &source,
                                        const station_description &station, const std::string &station_file,
                                        const char *log_name)
{
    web_view_settings web;
    web.station = station;
    web.station_file = station_file;
    web.address = http.address;
    web.port = http.port;
    web.log_name = log_name;
    web.source = source.empty() ? "the parallel port" : source;
    web.source_setting = source;
    web.source_lines = converter_lines;
    web.wake_station = signal_wake_up;
    web.pause_reason = converter_pause_reason;
    std::string refusal;
    std::string serving;
    std::unique_ptr<web_view> view = start_web_view(web, refusal, serving);
    if (!refused(refusal))
        say_on_stderr("vantor: the web view is at %s", serving.c_str());
    return view;
}

// A view that could not stop still has threads that use it: it must then last as long as the
// program, and is let go of here on purpose.
void finish_serving(std::unique_ptr<web_view> &view)
{
    if (view->stop_within(LONGEST_WEB_ENDING))
        return;
    say_on_stderr("vantor: the web view's server is still busy after %d s; ending without it",
                  static_cast<int>(LONGEST_WEB_ENDING.count()));
    [[maybe_unused]] web_view *left_behind = view.release();
}

void finish_alerts(station_alerts &alerts)
{
    if (!alerts.stop_within(LONGEST_ALERT_ENDING))
        say_on_stderr("vantor: the alert worker is still busy after %d s; ending without it",
                      static_cast<int>(LONGEST_ALERT_ENDING.count()));
}

void end_pictures()
{
    if (!finish_pictures(LONGEST_PICTURE_ENDING))
        say_on_stderr("vantor: a picture is still being written after %d s; ending without it",
                      static_cast<int>(LONGEST_PICTURE_ENDING.count()));
}

void finish_publishing(station_publisher &publisher)
{
    if (!publisher.stop_within(LONGEST_PUBLISHER_ENDING))
        say_on_stderr("vantor: the publisher is still busy after %d s; ending without it",
                      static_cast<int>(LONGEST_PUBLISHER_ENDING.count()));
}

// What main owns beyond the panel's state, each part made only when wanted.
struct station_parts {
    explicit station_parts(flux_log &station_log) : log(station_log) {}
    station_parts(const station_parts &) = delete;
    station_parts &operator=(const station_parts &) = delete;

    // The main loop's watch: the web view's pass with the log's and the pictures' troubles, and the log's state for
    // the alerts and the publisher (only the main thread asks the log).
    void watch(BITMAP *target, int width, int height, const station_facts &shown)
    {
        if (view) {
            station_facts facts = shown;
            facts.log_reason = log.trouble();
            facts.lost_readings = log.lost_readings();
            facts.picture_trouble = picture_troubles();
            view->pass_shown(target, width, height, facts);
        }
        if (alerts)
            alerts->tell_log_failing(log.failing());
        if (publisher)
            publisher->tell_log(log.logging_on(), log.failing());
    }

    flux_log &log;
    std::unique_ptr<web_view> view;                // VANTOR_HTTP
    std::unique_ptr<station_alerts> alerts;        // VANTOR_ALERT
    std::unique_ptr<station_publisher> publisher;  // a broker in the station's description
};

// Every way out of main, once something may have started, ends here as the end after Escape
// does: each part in this order, only what was started, and each stuck one given up on after its
// time. The log's and the pictures' ends do nothing when nothing was begun.
struct station_ending {
    explicit station_ending(station_parts &started) : parts(started) {}
    station_ending(const station_ending &) = delete;
    station_ending &operator=(const station_ending &) = delete;
    ~station_ending()
    {
        if (sampling_started)
            stop_sampling();
        if (parts.alerts)
            finish_alerts(*parts.alerts);
        if (parts.view)
            finish_serving(parts.view);
        end_pictures();
        parts.log.finish(LONGEST_LOG_ENDING);
        if (parts.publisher)
            finish_publishing(*parts.publisher);
        release_port();
    }

    station_parts &parts;
    bool sampling_started = false;
};

// The tick's one way out, in this order: the history first, so that whoever the sample wakes finds
// it there; the web view, the alerts, the publisher and the live burst finder last, the least
// urgent. The finder tells the web view, the alerts (they made themselves its listener) and the
// publisher.
void feed_the_station(sample_feed &feed, sample_history &history, live_bursts &bursts, const station_parts &parts)
{
    feed.subscribe(history.subscriber());
    feed.subscribe(parts.log.subscriber());
    feed.subscribe(wake_up_subscriber());
    if (parts.view) {
        feed.subscribe(parts.view->subscriber());
        bursts.listen(parts.view->bursts());
    }
    if (parts.alerts)
        feed.subscribe(parts.alerts->subscriber());
    if (parts.publisher) {
        feed.subscribe(parts.publisher->subscriber());
        bursts.listen(parts.publisher->bursts());
    }
    if (parts.view || parts.alerts || parts.publisher)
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
    // Static, as the panel's state: a display lost while the library ends, after main has
    // returned, still writes out the log.
    static flux_log station_log;
    station_parts parts(station_log);
    station_ending ending(parts);
    // Refused before the screen is touched (and the port before the log is opened): a service
    // manager tries again, the observer sees why.
    if (refused(acquire_port(settings.source.c_str())))
        return 1;
    if (settings.http.on) {
        parts.view = start_serving(settings.http, settings.source, description, settings.station_file, argv[2]);
        if (!parts.view)
            return 1;
    }
    if (settings.log_at_start && !station_log.open(argv[2])) {
        say_on_stderr("vantor: %s; VANTOR_LOG=on needs the log: fix its path or permissions",
                      station_log.open_failure().c_str());
        return 1;
    }

    static station st;
    st.log = &station_log;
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
    if (!settings.alert_program.empty())
        parts.alerts = std::make_unique<station_alerts>(settings.alert_program, argv[2], bursts, description);
    // A login that cannot be used is said, and the station goes on without the network.
    if (!network.broker.empty()) {
        std::string refusal;
        parts.publisher = station_publisher::start(network, argv[2], converter_pause_reason, refusal);
        refused(refusal);
    }
    feed_the_station(feed, history, bursts, parts);
    st.history = &history;
    st.log_file_name = argv[2];
    st.snapshot = settings.snapshot;
    st.interval_index = settings.interval_index;
    st.vertical_zoom = settings.zoom;
    st.unused = settings.unused;
    if (parts.view || parts.alerts || parts.publisher)
        st.watch = [&parts](BITMAP *target, int width, int height, const station_facts &facts) {
            parts.watch(target, width, height, facts);
        };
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
