#include "plot/day_plot.h"

#include <plplot.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

enum colour { background, ink, trace, event, mean };

void set_colours()
{
    plscol0(background, 255, 255, 255);
    plscol0(ink, 0, 0, 0);
    plscol0(trace, 20, 60, 200);
    plscol0(event, 200, 30, 30);
    plscol0(mean, 240, 140, 0);
}

// Hours as "HH:MM" up to "24:00" at the end of the day (a clock's format would say 00:00 again).
void hour_label(PLINT axis, PLFLT value, char *label, PLINT length, PLPointer)
{
    if (axis == PL_X_AXIS) {
        const long minutes = std::lround(value / 60);
        std::snprintf(label, static_cast<std::size_t>(length), "%02ld:%02ld", minutes / 60, minutes % 60);
    } else {
        std::snprintf(label, static_cast<std::size_t>(length), "%.0f", value);
    }
}

void draw_line(const std::vector<PLFLT> &x, const std::vector<PLFLT> &y)
{
    if (x.size() == 1)
        plpoin(1, x.data(), y.data(), 1);
    else if (!x.empty())
        plline(static_cast<PLINT>(x.size()), x.data(), y.data());
}

double column_middle(int column)
{
    return (column + 0.5) * SECONDS_PER_DAY / PLOT_COLUMNS;
}

// A run with more readings than columns goes up and down each column's envelope, so that a burst
// of one reading still reaches its height; a sparser run is drawn reading by reading.
void draw_readings(const std::vector<day_reading> &readings, reading_run run)
{
    std::vector<PLFLT> x;
    std::vector<PLFLT> y;
    const std::vector<column_envelope> columns = envelope(readings, run, PLOT_COLUMNS);
    if (run.last - run.first + 1 > columns.size()) {
        for (const column_envelope &c : columns) {
            x.insert(x.end(), {column_middle(c.column), column_middle(c.column)});
            y.insert(y.end(), {static_cast<PLFLT>(c.lowest), static_cast<PLFLT>(c.highest)});
        }
    } else {
        for (std::size_t i = run.first; i <= run.last; ++i) {
            x.push_back(readings[i].second);
            y.push_back(readings[i].flux);
        }
    }
    draw_line(x, y);
}

// The running mean, one point a column: smooth by nature, so nothing is lost.
void draw_mean(const std::vector<day_reading> &readings, reading_run run, double window)
{
    const std::vector<double> means = running_mean(readings, run, window);
    std::vector<PLFLT> x;
    std::vector<PLFLT> y;
    int column = -1;
    double sum = 0;
    int count = 0;
    const auto flush = [&] {
        if (count > 0) {
            x.push_back(column_middle(column));
            y.push_back(sum / count);
        }
    };
    for (std::size_t i = run.first; i <= run.last; ++i) {
        const int c = static_cast<int>(readings[i].second / SECONDS_PER_DAY * PLOT_COLUMNS);
        if (c != column) {
            flush();
            column = c;
            sum = 0;
            count = 0;
        }
        sum += means[i - run.first];
        ++count;
    }
    flush();
    draw_line(x, y);
}

void draw_day(const logged_day &day, const plot_request &request)
{
    pladv(0);
    plvsta();
    plwind(0, SECONDS_PER_DAY, 0, 255);
    plcol0(ink);
    plslabelfunc(hour_label, nullptr);
    plbox("bcnsto", 3 * 3600, 3, "bcnstv", 50, 5);
    const std::string title = request.title + " - " + request.date + ", " + std::to_string(day.readings.size()) +
                              (day.readings.size() == 1 ? " reading" : " readings");
    pllab("time of day", "flux (0-255)", title.c_str());
    plcol0(event);
    pllsty(2);
    for (double at : day.events)
        pljoin(at, 0, at, 255);
    pllsty(1);
    const std::vector<reading_run> runs = runs_without_gaps(day.readings);
    plcol0(trace);
    for (const reading_run &run : runs)
        draw_readings(day.readings, run);
    if (request.mean_window > 0) {
        plcol0(mean);
        plwidth(2);
        for (const reading_run &run : runs)
            draw_mean(day.readings, run, request.mean_window);
    }
}

bool ends_with(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

bool plot_day(const logged_day &day, const plot_request &request)
{
    const std::string temporary = request.output + ".part";
    plsdev(ends_with(request.output, ".svg") ? "svgcairo" : "pngcairo");
    plsfnam(temporary.c_str());
    const std::string geometry = std::to_string(PLOT_WIDTH) + "x" + std::to_string(PLOT_HEIGHT);
    plsetopt("geometry", geometry.c_str());
    set_colours();
    plinit();
    draw_day(day, request);
    plend();
    struct stat written;
    if (stat(temporary.c_str(), &written) == 0 && written.st_size > 0 &&
        std::rename(temporary.c_str(), request.output.c_str()) == 0)
        return true;
    std::remove(temporary.c_str());
    return false;
}
