// Figures for this machine: the tick's cost, the library timer's rhythm with the main loop
// spinning, and the cost of a chart redraw and a hard copy. Needs a display for the timer.
#include <allegro.h>
#include <pty.h>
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

#include "acquisition/converter_port.h"
#include "acquisition/sampling.h"
#include "display/hard_copy.h"
#include "display/markers.h"
#include "display/strip_chart.h"
#include "fluxlog/flux_log.h"

namespace {

using clock_type = std::chrono::steady_clock;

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

void tick_costs(const std::string &dir)
{
    constexpr int runs = 20000;
    const spread off = time_each(runs, acquire_solar_flux);
    const std::string log_name = dir + "/bench-flux.log";
    open_log(log_name.c_str());
    const spread on = time_each(runs, acquire_solar_flux);
    close_log();
    std::remove(log_name.c_str());
    std::printf("tick, logging off: median %.2f us, 99th percentile %.2f us (%d ticks)\n", off.median, off.p99, runs);
    std::printf("tick, logging on (%s, each line handed to the OS): median %.2f us, 99th percentile %.2f us\n",
                dir.c_str(), on.median, on.p99);
}

// The tick on a serial board (a pseudo-terminal) whose own thread takes a reading a millisecond.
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
    const std::string setting = std::string("serial:") + name;
    use_converter_source(open_converter_source(setting.c_str()).source);
    std::atomic<bool> stop{false};
    std::thread board([&] {
        for (unsigned char value = 0; !stop; ++value) {
            if (write(master, &value, 1) != 1)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the first readings
    std::vector<double> costs;
    for (int i = 0; i < 20000; ++i) {
        const auto start = clock_type::now();
        acquire_solar_flux();
        costs.push_back(elapsed_us(start));
        std::this_thread::sleep_for(std::chrono::microseconds(50)); // let the board's thread run between ticks
    }
    const spread cost = spread_of(costs);
    stop = true;
    board.join();
    use_converter_source(open_converter_source("sim:1").source);
    close(master);
    close(slave);
    std::printf("tick, serial board sending 1000 readings a second, logging off: median %.2f us, 99th percentile "
                "%.2f us\n",
                cost.median, cost.p99);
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
END_OF_FUNCTION(timed_tick)

double seconds_of(const timespec &t)
{
    return t.tv_sec + t.tv_nsec / 1e9;
}

void live_timer(int seconds)
{
    constexpr int period_ms = 100;
    static flux_history copy;
    BITMAP *target = create_bitmap(640, 480);
    const layout lay = init_layout(640, 480);
    extremes markers = initial_extremes();
    std::atomic<bool> stop{false};
    // The main loop as the program runs it: status fields every pass, chart when a sample came.
    std::thread main_loop([&] {
        while (!stop) {
            newest_sample();
            if (record_updated.load(std::memory_order_acquire) == -1) {
                record_updated.store(0);
                copy_history(copy);
                draw_strip_chart(target, lay, 2, copy);
                draw_markers(target, lay, markers, copy[NEWEST_SLOT]);
            }
        }
    });
    timespec start;
    clock_gettime(CLOCK_REALTIME, &start);
    install_int_ex(timed_tick, MSEC_TO_TIMER(period_ms));
    rest(seconds * 1000);
    remove_int(timed_tick);
    timespec end;
    clock_gettime(CLOCK_REALTIME, &end);
    stop = true;
    main_loop.join();
    destroy_bitmap(target);

    const int seen = std::min(ticks_seen.load(), most_ticks);
    const double library_period = MSEC_TO_TIMER(period_ms) / static_cast<double>(TIMERS_PER_SECOND);
    const long expected = std::lround(std::floor((seconds_of(end) - seconds_of(start)) / library_period));
    const double first = seconds_of(tick_times[0]);
    const double mean_period = (seconds_of(tick_times[seen - 1]) - first) / (seen - 1);
    double worst_nominal = 0;
    double worst_own = 0;
    double worst_gap = 0;
    for (int k = 0; k < seen; ++k) {
        const double t = seconds_of(tick_times[k]);
        worst_nominal = std::max(worst_nominal, std::fabs(t - (first + k * period_ms / 1000.0)));
        worst_own = std::max(worst_own, std::fabs(t - (first + k * library_period)));
        if (k > 0)
            worst_gap = std::max(worst_gap, std::fabs(t - seconds_of(tick_times[k - 1]) - library_period));
    }
    std::printf("library timer at %d ms for %d s, main loop spinning: %ld ticks expected, %d seen\n", period_ms,
                seconds, expected, seen);
    std::printf("  mean period %.4f ms, error %+.0f ppm against %d ms (the library's own period is %.4f ms)\n",
                mean_period * 1000, (mean_period * 1000 / period_ms - 1) * 1e6, period_ms, library_period * 1000);
    std::printf("  largest deviation from the schedule: %.3f ms (from the library's period), %.3f ms (from %d ms)\n",
                worst_own * 1000, worst_nominal * 1000, period_ms);
    std::printf("  largest deviation of one period: %.3f ms\n", worst_gap * 1000);
}

void display_costs(const std::string &dir)
{
    BITMAP *target = create_bitmap(1024, 768);
    const layout lay = init_layout(1024, 768);
    static flux_history full;
    for (int i = 0; i < HISTORY_SLOTS; ++i) {
        acquire_solar_flux();
    }
    copy_history(full);
    extremes markers = initial_extremes();
    const spread chart = time_each(2000, [&] {
        draw_strip_chart(target, lay, 2, full);
        draw_markers(target, lay, markers, full[NEWEST_SLOT]);
    });
    const std::string copy_name = dir + "/bench-vantor.bmp";
    const spread copy = time_each(100, [&] { save_hard_copy(target, 1024, 768, copy_name.c_str()); });
    std::remove(copy_name.c_str());
    destroy_bitmap(target);
    std::printf("chart and markers into 1024x768 memory, full history: median %.1f us, 99th percentile %.1f us\n",
                chart.median, chart.p99);
    std::printf("hard copy at 1024x768 (%s): median %.2f ms, 99th percentile %.2f ms\n", dir.c_str(),
                copy.median / 1000, copy.p99 / 1000);
}

} // namespace

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 60;
    const std::string dir = argc > 2 ? argv[2] : ".";
    if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0) {
        std::fprintf(stderr, "vantor_bench: the library's timer needs a display (set DISPLAY)\n");
        return 1;
    }
    install_timer();
    set_color_depth(8);
    set_palette(default_palette);
    use_converter_source(open_converter_source("sim:1").source);
    clear_history();
    tick_costs(dir);
    stream_tick_cost();
    display_costs(dir);
    live_timer(seconds);
    release_port();
    return 0;
}
END_OF_MAIN()
