// Figures for this machine: the tick's cost, a chart redraw in memory and on the real screen, a
// hard copy, and the program's own main loop on the screen at 100 ms: the timer's rhythm and how
// soon a key sent through the X server is acted on. Needs a display.
#include <allegro.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "acquisition/converter_port.h"
#include "acquisition/history.h"
#include "acquisition/own_timer.h"
#include "acquisition/sampling.h"
#include "app/main_loop.h"
#include "app/station.h"
#include "app/wake_up.h"
#include "app/x_events.h"
#include "display/panel.h"
#include "display/hard_copy.h"
#include "display/picture_file.h"
#include "display/picture_writer.h"
#include "display/png_encoding.h"
#include "display/markers.h"
#include "display/strip_chart.h"
#include "fluxlog/flux_log.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The station's own wiring: the history, the log and the wake-up hear every tick.
sample_history history;
flux_log station_log;
sample_feed feed;

void feed_as_the_station_does()
{
    feed.subscribe(history.subscriber());
    feed.subscribe(station_log.subscriber());
    feed.subscribe(wake_up_subscriber());
    choose_sample_feed(feed);
}

// The pass as after a tick: the chart not yet drawn with the newest sample.
void pass_after_a_tick(station &st)
{
    st.chart_sequence = 0;
    run_pass(st, 0);
}

double elapsed_us(clock_type::time_point since)
{
    return std::chrono::duration<double, std::micro>(clock_type::now() - since).count();
}

struct spread {
    double median;
    double p99;
};

spread spread_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values[values.size() * 99 / 100]};
}

template <class Work>
spread time_each(int runs, Work work)
{
    std::vector<double> costs;
    costs.reserve(runs);
    for (int i = 0; i < runs; ++i) {
        const auto start = clock_type::now();
        work();
        costs.push_back(elapsed_us(start));
    }
    return spread_of(costs);
}

// Ticks in bursts that the log's queue holds, the writer catching up between them outside the
// timing: a queue that overflowed would time the cheaper path of a lost reading.
spread logged_tick_costs(int runs)
{
    constexpr int burst = 1000;
    std::vector<double> costs;
    costs.reserve(runs);
    for (int n = 0; n < runs; ++n) {
        const auto start = clock_type::now();
        acquire_solar_flux();
        costs.push_back(elapsed_us(start));
        if (n % burst == burst - 1)
            station_log.flush(std::chrono::seconds(30));
    }
    return spread_of(costs);
}

// From the start of a tick to the return of its line's write on the log's own thread.
constexpr int delay_ticks = 2000;
clock_type::time_point tick_started[delay_ticks];
std::vector<double> write_delays;
std::uint64_t first_timed_sequence = 0;

void note_line_written(std::uint64_t sequence)
{
    const std::uint64_t n = sequence - first_timed_sequence;
    if (n < delay_ticks)
        write_delays.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - tick_started[n]).count());
}

void tick_to_write_delay()
{
    write_delays.reserve(delay_ticks);
    first_timed_sequence = history.newest_sequence() + 1;
    station_log.set_line_written_listener(note_line_written);
    for (int n = 0; n < delay_ticks; ++n) {
        tick_started[n] = clock_type::now();
        acquire_solar_flux();
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the writer idle between ticks, as at 100 ms
    }
    station_log.flush(std::chrono::seconds(30));
    station_log.set_line_written_listener(nullptr);
    const spread delay = spread_of(write_delays);
    std::printf("tick to its line's write returning (the log's own thread): median %.1f us, 99th percentile %.1f us "
                "(%zu lines)\n",
                delay.median, delay.p99, write_delays.size());
}

void tick_costs(const std::string &dir)
{
    constexpr int runs = 20000;
    const spread off = time_each(runs, acquire_solar_flux);
    const std::string log_name = dir + "/bench-flux.log";
    station_log.open(log_name.c_str());
    const spread on = logged_tick_costs(runs);
    tick_to_write_delay();
    station_log.close();
    station_log.flush(std::chrono::seconds(30));
    std::remove(log_name.c_str());
    std::printf("tick, logging off: median %.2f us, 99th percentile %.2f us (%d ticks)\n", off.median, off.p99, runs);
    std::printf("tick, logging on (%s, the sample queued for the log's thread): median %.2f us, 99th percentile "
                "%.2f us\n",
                dir.c_str(), on.median, on.p99);
}

// The tick on a serial board (a pseudo-terminal) whose own thread takes a reading a millisecond: a
// 10-bit text line, averaged and scaled at the tick, the heaviest tick a board gives.
void stream_tick_cost()
{
    int master = -1;
    int slave = -1;
    char name[128];
    termios raw;
    cfmakeraw(&raw);
    if (openpty(&master, &slave, name, &raw, nullptr) != 0) {
        std::printf("tick, serial board: no pseudo-terminal here\n");
        return;
    }
    const std::string setting = std::string("serial:") + name + ",text,mean,max=1023";
    use_converter_source(open_converter_source(setting.c_str()).source);
    std::atomic<bool> stop{false};
    std::thread board([&] {
        for (int value = 0; !stop; value = (value + 1) % 1024) {
            const std::string line = std::to_string(value) + "\r\n";
            if (write(master, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the first readings
    std::vector<double> costs;
    const std::uint64_t first_sequence = history.newest_sequence();
    for (int i = 0; i < 20000; ++i) {
        const auto start = clock_type::now();
        acquire_solar_flux();
        costs.push_back(elapsed_us(start));
        std::this_thread::sleep_for(std::chrono::microseconds(50)); // let the board's thread run between ticks
    }
    const std::uint64_t samples = history.newest_sequence() - first_sequence;
    const spread cost = spread_of(costs);
    stop = true;
    board.join();
    use_converter_source(open_converter_source("sim:1").source);
    close(master);
    close(slave);
    std::printf("tick, serial board sending 1000 text readings a second (mean, max=1023), logging off: median "
                "%.2f us, 99th percentile %.2f us (%llu of %zu ticks took a sample)\n",
                cost.median, cost.p99, static_cast<unsigned long long>(samples), costs.size());
}

// The real tick, with a fine clock reading beside it so the rhythm can be measured below 10 ms.
constexpr int most_ticks = 100000;
timespec tick_times[most_ticks];
std::atomic<int> ticks_seen{0};

void timed_tick()
{
    acquire_solar_flux();
    const int n = ticks_seen.load(std::memory_order_relaxed);
    if (n < most_ticks)
        clock_gettime(CLOCK_REALTIME, &tick_times[n]);
    ticks_seen.store(n + 1, std::memory_order_release);
}

double seconds_of(const timespec &t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Keys sent through the X server as a user's would be, and the end of the pass that read each.
constexpr int most_keys = 1000;
clock_type::time_point key_sent[most_keys];
clock_type::time_point key_done[most_keys];
std::atomic<int> keys_sent{0};
int keys_done = 0;

void note_pass_end(int last_key)
{
    if (last_key != 0 && last_key != ((KEY_ESC << 8) | 27) && keys_done < most_keys)
        key_done[keys_done++] = clock_type::now();
}

// Presses keypad plus and minus in turn, one every spacing, then Escape.
void press_keys(int seconds, std::chrono::milliseconds spacing)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return;
    const KeyCode keys[] = {XKeysymToKeycode(display, XK_KP_Add), XKeysymToKeycode(display, XK_KP_Subtract)};
    const auto press = [display](KeyCode code) {
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        XFlush(display);
    };
    const auto end = clock_type::now() + std::chrono::seconds(seconds);
    for (int n = 0; clock_type::now() < end && n < most_keys; ++n) {
        std::this_thread::sleep_for(spacing);
        key_sent[n] = clock_type::now();
        keys_sent = n + 1;
        press(keys[n % 2]);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    press(XKeysymToKeycode(display, XK_Escape));
    XCloseDisplay(display);
}

void key_latency()
{
    std::vector<double> latencies;
    const int pairs = std::min(keys_sent.load(), keys_done);
    for (int k = 0; k < pairs; ++k)
        latencies.push_back(std::chrono::duration<double, std::milli>(key_done[k] - key_sent[k]).count());
    if (latencies.empty()) {
        std::printf("key to end of its pass: no key reached the station\n");
        return;
    }
    const spread latency = spread_of(latencies);
    std::printf("key to end of its pass (through the X server): median %.2f ms, 99th percentile %.2f ms "
                "(%d keys sent, %d acted on)\n",
                latency.median, latency.p99, keys_sent.load(), keys_done);
}

// The ticks noted by timed_tick against their schedule: one a period from the first to the last
// (a lost tick leaves a double gap, a doubled one a gap near zero), the mean period and the worst
// deviations.
void report_rhythm(int period_ms, double own_period, const char *whose)
{
    const int seen = std::min(ticks_seen.load(), most_ticks);
    const double first = seconds_of(tick_times[0]);
    const long expected = std::lround((seconds_of(tick_times[seen - 1]) - first) / own_period) + 1;
    int odd_gaps = 0;
    const double mean_period = (seconds_of(tick_times[seen - 1]) - first) / (seen - 1);
    double worst_nominal = 0;
    double worst_own = 0;
    double worst_gap = 0;
    for (int k = 0; k < seen; ++k) {
        const double t = seconds_of(tick_times[k]);
        worst_nominal = std::max(worst_nominal, std::fabs(t - (first + k * period_ms / 1000.0)));
        worst_own = std::max(worst_own, std::fabs(t - (first + k * own_period)));
        if (k == 0)
            continue;
        const double gap_error = std::fabs(t - seconds_of(tick_times[k - 1]) - own_period);
        worst_gap = std::max(worst_gap, gap_error);
        if (gap_error > own_period / 2)
            ++odd_gaps;
    }
    std::printf("  %ld ticks expected from the first to the last, %d seen, %d periods lost or doubled\n", expected,
                seen, odd_gaps);
    std::printf("  mean period %.4f ms, error %+.0f ppm against %d ms (%s own period is %.4f ms)\n",
                mean_period * 1000, (mean_period * 1000 / period_ms - 1) * 1e6, period_ms, whose, own_period * 1000);
    std::printf("  largest deviation from the schedule: %.3f ms (from %s period), %.3f ms (from %d ms)\n",
                worst_own * 1000, whose, worst_nominal * 1000, period_ms);
    std::printf("  largest deviation of one period: %.3f ms\n", worst_gap * 1000);
}

// The ticks of a station without a display: the station's own timer thread at 100 ms.
void own_timer_run(int seconds)
{
    constexpr int period_ms = 100;
    ticks_seen = 0;
    {
        own_timer ticks(timed_tick);
        ticks.run_every(std::chrono::milliseconds(period_ms));
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
    }
    std::printf("the station's own timer (no display) at %d ms for %d s:\n", period_ms, seconds);
    report_rhythm(period_ms, period_ms / 1000.0, "its");
}

// The program's own main loop on the real screen, sleeping between ticks and keys, with the tick
// at the period and a key every spacing, until Escape.
void run_loop_with_keys(int period_ms, int seconds, std::chrono::milliseconds spacing)
{
    static station st;
    st.target = screen;
    st.history = &history;
    st.log = &station_log;
    st.lay = init_layout(SCREEN_W, SCREEN_H);
    st.markers = initial_extremes();
    st.pass_ended = note_pass_end;
    draw_static_panel(screen, st.lay);
    keys_sent = keys_done = 0;
    std::thread keys(press_keys, seconds, spacing);
    install_int_ex(timed_tick, MSEC_TO_TIMER(period_ms));
    run_main_loop(st);
    remove_int(timed_tick);
    keys.join();
}

// At 100 ms, keys arriving four times a second.
void live_run(int seconds)
{
    constexpr int period_ms = 100;
    timespec start;
    clock_gettime(CLOCK_REALTIME, &start);
    run_loop_with_keys(period_ms, seconds, std::chrono::milliseconds(250));
    timespec end;
    clock_gettime(CLOCK_REALTIME, &end);
    std::printf("library timer at %d ms for %.0f s, the program's main loop on the screen, keys arriving:\n", period_ms,
                seconds_of(end) - seconds_of(start));
    report_rhythm(period_ms, MSEC_TO_TIMER(period_ms) / static_cast<double>(TIMERS_PER_SECOND), "the library's");
    key_latency();
}

// At 64 s, where a key finds the loop asleep: one key every 1.3 s, past its longest sleep.
void asleep_run(int seconds)
{
    constexpr int period_ms = 64000;
    run_loop_with_keys(period_ms, seconds, std::chrono::milliseconds(1300));
    std::printf("the main loop asleep at %d ms, a key every 1.3 s for %d s:\n  ", period_ms, seconds);
    key_latency();
}

// One pixel of the root window, as the X server shows it.
unsigned long server_pixel(Display *display, int x, int y)
{
    XImage *image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    const unsigned long pixel = image ? XGetPixel(image, 0, 0) : 0;
    if (image)
        XDestroyImage(image);
    return pixel;
}

void wait_for_pixel(Display *display, int x, int y, unsigned long pixel)
{
    const auto give_up = clock_type::now() + std::chrono::seconds(5);
    while (server_pixel(display, x, y) != pixel && clock_type::now() < give_up)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// The idle screen covered by another window and uncovered, as a desktop does: from the uncovering
// until the server shows the screen's pixel again (the library's handler repaints the exposed part).
void expose_repaint_time()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return;
    const int x = 1;
    const int y = SCREEN_H - 2; // the panel's grey
    const unsigned long shown = server_pixel(display, x, y);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = shown ^ 0xffffffUL;
    const Window cover = XCreateWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(SCREEN_W),
                                       static_cast<unsigned>(SCREEN_H), 0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect | CWBackPixel, &attributes);
    std::vector<double> times;
    for (int n = 0; n < 20; ++n) {
        XMapRaised(display, cover);
        wait_for_pixel(display, x, y, attributes.background_pixel);
        const auto uncovered = clock_type::now();
        XUnmapWindow(display, cover);
        wait_for_pixel(display, x, y, shown);
        times.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - uncovered).count());
    }
    XDestroyWindow(display, cover);
    XCloseDisplay(display);
    const spread repaint = spread_of(times);
    std::printf("the idle %dx%d screen uncovered until the X server shows it again: median %.2f ms, 99th percentile "
                "%.2f ms\n",
                SCREEN_W, SCREEN_H, repaint.median, repaint.p99);
}

void screen_redraw_cost()
{
    static flux_history full;
    const std::uint64_t newest = history.copy(full);
    const layout lay = init_layout(SCREEN_W, SCREEN_H);
    extremes markers = initial_extremes();
    const spread chart = time_each(200, [&] {
        acquire_screen();
        draw_strip_chart(screen, lay, 2, full, slots_with_readings(newest));
        offer_new_readings(markers, full, newest);
        draw_markers(screen, lay, markers);
        release_screen();
    });
    std::printf("chart and markers on the real %dx%d screen, full history: median %.2f ms, 99th percentile %.2f ms\n",
                SCREEN_W, SCREEN_H, chart.median / 1000, chart.p99 / 1000);
}

void display_costs(const std::string &dir)
{
    BITMAP *target = create_bitmap(1024, 768);
    for (int i = 0; i < HISTORY_SLOTS; ++i)
        acquire_solar_flux();
    // The program's own pass, as after a tick: status fields, then the chart and the markers.
    static station st;
    st.target = target;
    st.history = &history;
    st.log = &station_log;
    st.lay = init_layout(1024, 768);
    st.markers = initial_extremes();
    const spread chart = time_each(2000, [] { pass_after_a_tick(st); });
    const std::string copy_name = dir + "/bench-vantor.bmp";
    const spread copy = time_each(100, [&] {
        save_hard_copy(target, 1024, 768, copy_name.c_str());
        wait_for_pictures(std::chrono::minutes(1));
    });
    std::remove(copy_name.c_str());
    destroy_bitmap(target);
    std::printf("a pass after a tick (status fields, chart, markers) into 1024x768 memory, full history: median "
                "%.1f us, 99th percentile %.1f us\n",
                chart.median, chart.p99);
    std::printf("hard copy at 1024x768 (%s): median %.2f ms, 99th percentile %.2f ms\n", dir.c_str(),
                copy.median / 1000, copy.p99 / 1000);
}

// The station's own frame in memory at a mode's size: panel, logos, status fields, chart, markers.
BITMAP *station_frame(int width, int height)
{
    static station st;
    st.target = create_bitmap(width, height);
    st.history = &history;
    st.log = &station_log;
    st.lay = init_layout(width, height);
    st.markers = initial_extremes();
    clear_to_color(st.target, 0);
    draw_static_panel(st.target, st.lay);
    draw_logos(st.target, st.lay);
    pass_after_a_tick(st);
    return st.target;
}

double thread_cpu_ms()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double file_kb(const std::string &name)
{
    struct stat about {};
    stat(name.c_str(), &about);
    return static_cast<double>(about.st_size) / 1000;
}

// zlib's level against time and size, on the station's frame, encoded as the station encodes it.
void png_levels(const picture &frame)
{
    for (int level = 1; level <= 9; ++level) {
        std::size_t bytes = 0;
        const spread encoding = time_each(30, [&] { bytes = encode_png(frame, level).size(); });
        std::printf("  PNG level %d at %dx%d: median %.2f ms an encoding, %.1f kB%s\n", level, frame.pixels->w,
                    frame.pixels->h, encoding.median / 1000, static_cast<double>(bytes) / 1000,
                    level == PNG_COMPRESSION_LEVEL ? " (the station's)" : "");
    }
}

struct picture_cost {
    spread wall;
    double cpu_ms; // of the thread, per run
};

template <class Work>
picture_cost cost_of(int runs, Work work)
{
    const double cpu_before = thread_cpu_ms();
    const spread wall = time_each(runs, work);
    return {wall, (thread_cpu_ms() - cpu_before) / runs};
}

// A save as the writer makes it (temporary file, then rename), in time and in CPU of the thread.
void save_costs(const picture &frame, const std::string &dir, picture_format format, double copy_cpu_ms)
{
    const bool png = format == picture_format::png;
    const std::string name = dir + (png ? "/bench-snapshot.png" : "/bench-vantor.bmp");
    const picture_cost save = cost_of(50, [&] { save_picture_whole(name.c_str(), frame, format); });
    std::printf("  %s save at %dx%d (%s): median %.2f ms, 99th percentile %.2f ms, %.2f ms CPU, %.1f kB",
                png ? "PNG" : "BMP", frame.pixels->w, frame.pixels->h, dir.c_str(), save.wall.median / 1000,
                save.wall.p99 / 1000, save.cpu_ms, file_kb(name));
    // A copy and a save once a second: ms of CPU a second / 10 = % of one core.
    if (png)
        std::printf("; a snapshot every second: %.2f %% of one core", (copy_cpu_ms + save.cpu_ms) / 10);
    std::printf("\n");
    std::remove(name.c_str());
}

// What a picture costs the main loop (the copy, with the screen held) and the writer (the save).
// The CPU of one snapshot a second is computed from these, not measured on a running station.
void picture_costs(const std::string &dir)
{
    std::printf("pictures (copied with the screen held, then saved on the writer's thread):\n");
    acquire_screen();
    const picture_cost screen_copy = cost_of(100, [] { copy_of_screen(screen, SCREEN_W, SCREEN_H); });
    release_screen();
    std::printf("  copy of the real %dx%d screen (the main loop's share): median %.3f ms, 99th percentile %.3f ms\n",
                SCREEN_W, SCREEN_H, screen_copy.wall.median / 1000, screen_copy.wall.p99 / 1000);
    for (const int width : {640, 1024}) {
        BITMAP *frame = station_frame(width, width * 3 / 4);
        const picture_cost copy = cost_of(100, [frame] { copy_of_screen(frame, frame->w, frame->h); });
        const picture pixels = copy_of_screen(frame, frame->w, frame->h);
        png_levels(pixels);
        save_costs(pixels, dir, picture_format::bmp, copy.cpu_ms);
        save_costs(pixels, dir, picture_format::png, copy.cpu_ms);
        destroy_bitmap(frame);
    }
}

} // namespace

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 60;
    const std::string dir = argc > 2 ? argv[2] : ".";
    serve_x_events_when_they_come();
    if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0) {
        std::fprintf(stderr, "vantor_bench: the library's timer and screen need a display (set DISPLAY)\n");
        return 1;
    }
    install_keyboard();
    install_timer();
    if (set_gfx_mode(GFX_AUTODETECT, 1024, 768, 0, 0) != 0) {
        std::fprintf(stderr, "vantor_bench: no 1024x768 screen: %s\n", allegro_error);
        return 1;
    }
    open_wake_up();
    keyboard_callback = announce_key;
    feed_as_the_station_does();
    use_converter_source(open_converter_source("sim:1").source);
    tick_costs(dir);
    stream_tick_cost();
    display_costs(dir);
    picture_costs(dir);
    screen_redraw_cost();
    expose_repaint_time();
    live_run(seconds);
    asleep_run(std::min(seconds, 20));
    own_timer_run(seconds);
    release_port();
    return 0;
}
END_OF_MAIN()
