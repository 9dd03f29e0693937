#include "plot/day_plot.h"

#include <cairo.h>
#include <plplot.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <type_traits>
#include <utility>

#include "logs/calendar.h"
#include "plot/image_png.h"

namespace {

// Pixels of the page around and between the strips.
constexpr double LEFT = 100, RIGHT = 40, OVERLAY_RIGHT = 300, TOP = 54, BOTTOM = 80;
// A legend line's height: the strips' legend stands in the top margin, which grows to hold it.
constexpr double LEGEND_ROW = 28;
constexpr double STRIP = 100, STRIP_GAP = 28;

enum colour { background, ink, trace, event, mean, grid, burst_shade, burst_peak, night_shade, transit_mark,
              first_day_colour };

// A day's pale colour, for its readings beneath the means of an overlay.
int pale_of(int day_colour, std::size_t days)
{
    return day_colour + static_cast<int>(days);
}

void set_colours(std::size_t days)
{
    plscmap0n(first_day_colour + 2 * static_cast<int>(days));
    plscol0(background, 255, 255, 255);
    plscol0(ink, 0, 0, 0);
    plscol0(trace, 20, 60, 200);
    plscol0(event, 200, 30, 30);
    plscol0(mean, 240, 140, 0);
    plscol0(grid, 215, 215, 215);
    plscol0(burst_shade, 255, 230, 160);
    plscol0(burst_peak, 170, 40, 0);
    plscol0(night_shade, 226, 230, 240);
    plscol0(transit_mark, 220, 130, 0);
    // Hues evenly round the circle, for days laid over one another.
    for (std::size_t i = 0; i < days; ++i) {
        PLFLT r, g, b;
        plhlsrgb(360.0 * static_cast<double>(i) / static_cast<double>(days), 0.42, 0.85, &r, &g, &b);
        plscol0(first_day_colour + static_cast<int>(i), static_cast<int>(r * 255), static_cast<int>(g * 255),
                static_cast<int>(b * 255));
        plhlsrgb(360.0 * static_cast<double>(i) / static_cast<double>(days), 0.82, 0.85, &r, &g, &b);
        plscol0(pale_of(first_day_colour + static_cast<int>(i), days), static_cast<int>(r * 255),
                static_cast<int>(g * 255), static_cast<int>(b * 255));
    }
}

// A tick every `step` seconds, labelled with the time of day ("24:00" at the end: a clock's
// format would say 00:00 again), with seconds when the ticks are closer than a minute.
struct time_axis {
    double step;
    int subticks;
    bool seconds;
};

time_axis axis_for(time_window window)
{
    struct choice {
        double step;
        int subticks;
    };
    constexpr choice CHOICES[] = {{10, 5},   {15, 3},   {30, 3},    {60, 6},    {120, 4},   {300, 5},
                                  {600, 5},  {900, 3},  {1800, 3},  {3600, 4},  {7200, 4},  {10800, 3}};
    const double length = window.end - window.start;
    for (const choice &c : CHOICES) {
        if (length / c.step <= 8)
            return {c.step, c.subticks, c.step < 60};
    }
    return {10800, 3, false};
}

void time_label(PLINT axis, PLFLT value, char *label, PLINT length, PLPointer data)
{
    const auto size = static_cast<std::size_t>(length);
    if (axis != PL_X_AXIS) {
        std::snprintf(label, size, "%.0f", value);
        return;
    }
    const long seconds = std::lround(value);
    if (static_cast<const time_axis *>(data)->seconds)
        std::snprintf(label, size, "%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        std::snprintf(label, size, "%02ld:%02ld", seconds / 3600, seconds / 60 % 60);
}

static_assert(std::is_same_v<PLFLT, double>, "the plot's lines are kept as PLplot takes them");

void draw_line(const plot_line &line)
{
    if (line.x.size() == 1)
        plpoin(1, line.x.data(), line.y.data(), 1);
    else if (!line.x.empty())
        plline(static_cast<PLINT>(line.x.size()), line.x.data(), line.y.data());
}

double column_middle(int column, time_window window)
{
    return window.start + (column + 0.5) * (window.end - window.start) / PLOT_COLUMNS;
}

int column_of(double second, time_window window)
{
    return std::clamp(static_cast<int>((second - window.start) / (window.end - window.start) * PLOT_COLUMNS), 0,
                      PLOT_COLUMNS - 1);
}

// A run with more readings than columns goes up and down each column's envelope, so that a burst
// of one reading still reaches its height; a sparser run is drawn reading by reading.
plot_line readings_line(const std::vector<day_reading> &readings, reading_run run, time_window window)
{
    plot_line line;
    const std::vector<column_envelope> columns = envelope(readings, run, PLOT_COLUMNS, window);
    if (run.last - run.first + 1 > columns.size()) {
        for (const column_envelope &c : columns) {
            line.x.insert(line.x.end(), {column_middle(c.column, window), column_middle(c.column, window)});
            line.y.insert(line.y.end(), {static_cast<PLFLT>(c.lowest), static_cast<PLFLT>(c.highest)});
        }
    } else {
        for (std::size_t i = run.first; i <= run.last; ++i) {
            line.x.push_back(readings[i].second());
            line.y.push_back(readings[i].flux);
        }
    }
    return line;
}

// The running mean, one point a column: smooth by nature, so nothing is lost.
plot_line mean_line(const std::vector<day_reading> &readings, reading_run run, double seconds, time_window window)
{
    const std::vector<double> means = running_mean(readings, run, seconds);
    plot_line line;
    int column = -1;
    double sum = 0;
    int count = 0;
    const auto flush = [&] {
        if (count > 0) {
            line.x.push_back(column_middle(column, window));
            line.y.push_back(sum / count);
        }
    };
    for (std::size_t i = run.first; i <= run.last; ++i) {
        const int c = column_of(readings[i].second(), window);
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
    return line;
}

// The readings of the window with their F3 marks, as lines; the day's readings are taken when the
// window is the whole day (a day at 100 ms is 10 MB), else only those in the window are copied.
void scale_lines(std::vector<plot_line> &lines, const flux_scale &scale)
{
    for (plot_line &line : lines)
        std::transform(line.y.begin(), line.y.end(), line.y.begin(), scale);
}

drawn_day reduced(logged_day day, const plot_request &request, const flux_scale &scale)
{
    const time_window window = request.window;
    drawn_day drawn;
    drawn.day = day.day;
    for (std::size_t reading : day.events) {
        const double at = day.readings[reading].second();
        if (at >= window.start && at <= window.end)
            drawn.events.push_back(at);
    }
    const bool whole_day = window.start <= 0 && window.end >= SECONDS_PER_DAY;
    const std::vector<day_reading> readings = whole_day ? std::move(day.readings) : readings_in(day.readings, window);
    drawn.readings = readings.size();
    for (const reading_run &run : runs_without_gaps(readings)) {
        drawn.trace.push_back(readings_line(readings, run, window));
        if (request.mean_window > 0)
            drawn.means.push_back(mean_line(readings, run, request.mean_window, window));
    }
    // The scale rises with the flux: a column's envelope stays its envelope.
    if (scale) {
        scale_lines(drawn.trace, scale);
        scale_lines(drawn.means, scale);
    }
    return drawn;
}

// Behind the grid and the readings, so that both stay visible over it.
void shade_bursts(const std::vector<burst_mark> &bursts, time_window window, PLFLT bottom, PLFLT top)
{
    plcol0(burst_shade);
    for (const burst_mark &mark : bursts) {
        const PLFLT from = std::max(mark.begin, window.start), to = std::min(mark.end, window.end);
        if (from >= to)
            continue;
        PLFLT x[] = {from, to, to, from}, y[] = {bottom, bottom, top, top};
        plfill(4, x, y);
    }
}

// The hours the sun is below the horizon, behind everything else.
void shade_night(const sun_marks &sun, time_window window, PLFLT bottom, PLFLT top)
{
    plcol0(night_shade);
    for (const auto &[below_from, below_to] : sun.below) {
        const PLFLT from = std::max(below_from, window.start), to = std::min(below_to, window.end);
        if (from >= to)
            continue;
        PLFLT x[] = {from, to, to, from}, y[] = {bottom, bottom, top, top};
        plfill(4, x, y);
    }
}

void mark_transit(const sun_marks &sun, time_window window, PLFLT bottom, PLFLT top)
{
    if (!sun.transit || *sun.transit < window.start || *sun.transit > window.end)
        return;
    plcol0(transit_mark);
    pllsty(3);
    pljoin(*sun.transit, bottom, *sun.transit, top);
    pllsty(1);
    plptex(*sun.transit, bottom + (top - bottom) * 245 / 255, 1, 0, 0, "  transit");
}

std::string peak_label(const burst_mark &mark, const std::string &unit)
{
    char text[80];
    const std::string named = unit.empty() ? "" : " " + unit;
    // Leading spaces keep the text clear of the marker.
    if (mark.lower_limit)
        std::snprintf(text, sizeof text, "  at least +%.0f%s (clipped %.0f s)", mark.above, named.c_str(),
                      mark.clipped_seconds);
    else
        std::snprintf(text, sizeof text, "  +%.0f%s", mark.above, named.c_str());
    return text;
}

void mark_peaks(const std::vector<burst_mark> &bursts, const plot_request &request)
{
    const time_window window = request.window;
    plcol0(burst_peak);
    for (const burst_mark &mark : bursts) {
        if (mark.peak_time < window.start || mark.peak_time > window.end)
            continue;
        const PLFLT x = mark.peak_time, y = mark.peak;
        plpoin(1, &x, &y, 4);
        plptex(x, y, 1, 0, 0, peak_label(mark, request.flux_unit).c_str());
    }
}

double axis_bottom(const plot_request &request)
{
    return request.flux_low.value_or(0);
}

double axis_top(const plot_request &request)
{
    return request.flux_high.value_or(request.full_scale);
}

// The F3 marks and the readings.
void draw_readings_of(const drawn_day &day, const plot_request &request, int colour)
{
    plcol0(event);
    pllsty(2);
    for (double at : day.events)
        pljoin(at, std::min(0.0, axis_bottom(request)), at, std::max<double>(request.full_scale, axis_top(request)));
    pllsty(1);
    plcol0(colour);
    for (const plot_line &line : day.trace)
        draw_line(line);
}

void draw_means_of(const drawn_day &day, const plot_request &request, int colour)
{
    if (request.mean_window <= 0)
        return;
    plcol0(colour);
    plwidth(2.5);
    for (const plot_line &line : day.means)
        draw_line(line);
    plwidth(1);
}

void draw_trace(const drawn_day &day, const plot_request &request, int trace_colour, int mean_colour)
{
    draw_readings_of(day, request, trace_colour);
    draw_means_of(day, request, mean_colour);
}

// A viewport by its margins in pixels from the page's edges.
void place(double left, double top, double right, double bottom, int height)
{
    plvpor(left / PLOT_WIDTH, 1 - right / PLOT_WIDTH, bottom / height, 1 - top / height);
}

// The flux axis's labelled step: 50 (100 in a strip) on a byte's range, as many labels on another.
double flux_step(const plot_request &request, bool full_height)
{
    const double byte_step = full_height ? 50 : 100;
    const double wanted = byte_step * (axis_top(request) - axis_bottom(request)) / 255;
    for (const double step : {1.0, 2.0, 5.0, 10.0, 20.0, 25.0, 50.0, 100.0, 200.0, 250.0, 500.0, 1000.0, 2000.0, 2500.0,
                              5000.0, 10000.0}) {
        if (step >= wanted - 0.5)
            return step;
    }
    return 20000.0;
}

std::string flux_axis_label(const plot_request &request)
{
    const std::string range = "0-" + std::to_string(request.full_scale);
    if (request.flux_unit == "sfu")
        return "flux (sfu)";
    return "flux (" + (request.flux_unit.empty() ? range : request.flux_unit + ", " + range) + ")";
}

void draw_frame(const plot_request &request, time_axis &axis, bool time_labels, bool full_height,
                const std::vector<burst_mark> &bursts, const sun_marks &sun)
{
    const PLFLT bottom = axis_bottom(request), top = axis_top(request);
    plwind(request.window.start, request.window.end, bottom, top);
    shade_night(sun, request.window, bottom, top);
    shade_bursts(bursts, request.window, bottom, top);
    mark_transit(sun, request.window, bottom, top);
    plslabelfunc(time_label, &axis);
    plcol0(grid);
    plbox("g", axis.step, 0, "", 0, 0);
    plcol0(ink);
    plbox(time_labels ? "bcnost" : "bcost", axis.step, axis.subticks, "bcnstv", flux_step(request, full_height),
          full_height ? 5 : 2);
    if (time_labels)
        plmtex("b", 3.2, 0.5, 0.5, ("time of day (" + request.zone + ")").c_str());
}

std::string count_text(std::size_t readings)
{
    if (readings == 0)
        return "no readings";
    return std::to_string(readings) + (readings == 1 ? " reading" : " readings");
}

std::string window_text(time_window window)
{
    if (window.start == 0 && window.end == SECONDS_PER_DAY)
        return "";
    const auto clock = [](double seconds) {
        char text[32];
        const long s = std::lround(seconds);
        std::snprintf(text, sizeof text, "%02ld:%02ld", s / 3600, s / 60 % 60);
        return std::string(text);
    };
    return " " + clock(window.start) + "-" + clock(window.end);
}

std::size_t readings_of(const std::vector<drawn_day> &days)
{
    std::size_t readings = 0;
    for (const drawn_day &day : days)
        readings += day.readings;
    return readings;
}

std::string title_of(const std::vector<drawn_day> &days, const plot_request &request)
{
    std::string when = date_text(days.front().day);
    if (days.size() > 1)
        when += " to " + date_text(days.back().day) + " (" + std::to_string(days.size()) + " days)";
    return request.title + " - " + when + window_text(request.window) + ", " + count_text(readings_of(days));
}

// PLplot sizes text to the page's smaller side: a tall page of strips keeps a day's text size.
double text_scale(int height)
{
    return 0.85 * PLOT_HEIGHT / std::min(PLOT_WIDTH, height);
}

// One line in the legend: its text, colour, style and width.
struct legend_entry {
    std::string text;
    int colour;
    int style;
    double width;
};

// A row of entries above the plot's top right, or a column right of the plot.
void draw_legend(const std::vector<legend_entry> &entries, bool column, double viewport_height, int height)
{
    const auto n = static_cast<PLINT>(entries.size());
    std::vector<PLINT> options(entries.size(), PL_LEGEND_LINE), text_colours(entries.size(), ink), colours, styles;
    std::vector<PLFLT> widths;
    std::vector<const char *> texts;
    for (const legend_entry &entry : entries) {
        colours.push_back(entry.colour);
        styles.push_back(entry.style);
        widths.push_back(entry.width);
        texts.push_back(entry.text.c_str());
    }
    // In the top margin: inside the plot's top right corner, moved up out of it by its height.
    const PLINT position = column ? PL_POSITION_OUTSIDE | PL_POSITION_RIGHT
                                  : PL_POSITION_INSIDE | PL_POSITION_RIGHT | PL_POSITION_TOP;
    const PLFLT x = column ? 0.02 : 0, y = column ? 0 : -(n * LEGEND_ROW + 4) / viewport_height;
    PLFLT legend_width, legend_height;
    pllegend(&legend_width, &legend_height, 0, position, x, y, 0.05, background, ink, 1, n, 1, n, options.data(),
             0.8, 0.95 * text_scale(height), 1.9, 0, text_colours.data(), texts.data(), nullptr, nullptr, nullptr, nullptr,
             colours.data(), styles.data(), widths.data(), nullptr, nullptr, nullptr, nullptr);
}

std::string seconds_text(const plot_request &request)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f s", request.mean_window);
    return text;
}

std::vector<legend_entry> strip_legend(const std::vector<drawn_day> &days, const plot_request &request)
{
    std::vector<legend_entry> entries{{"readings", trace, 1, 1}};
    if (request.mean_window > 0)
        entries.push_back({"running mean over " + seconds_text(request), mean, 1, 2.5});
    if (std::any_of(days.begin(), days.end(), [](const drawn_day &day) { return !day.events.empty(); }))
        entries.push_back({"F3 (marker reset)", event, 2, 1});
    return entries;
}

// Where the plots stand on the page, in pixels: the top margin holds the title and, for strips,
// the legend.
struct page {
    int height;
    double top;
    double strip; // one strip's height
};

page page_for(std::size_t days, bool overlay, std::size_t legend_rows)
{
    if (overlay)
        return {PLOT_HEIGHT, TOP, PLOT_HEIGHT - TOP - BOTTOM};
    const double top = TOP + static_cast<double>(legend_rows) * LEGEND_ROW;
    if (days == 1)
        return {PLOT_HEIGHT, top, PLOT_HEIGHT - top - BOTTOM};
    // A few strips share the height of one day's picture; more make it taller.
    const double gaps = static_cast<double>(days - 1) * STRIP_GAP;
    const double strip = std::max(STRIP, (PLOT_HEIGHT - top - BOTTOM - gaps) / static_cast<double>(days));
    return {static_cast<int>(top + static_cast<double>(days) * strip + gaps + BOTTOM), top, strip};
}

// Pixels as lines of text, the unit of PLplot's texts beside a plot.
double text_lines(double pixels)
{
    PLFLT default_height, height, xmin, xmax, ymin, ymax;
    plgchr(&default_height, &height);
    plgspa(&xmin, &xmax, &ymin, &ymax);
    return pixels / (height * PLOT_WIDTH / (xmax - xmin));
}

void draw_title(const std::string &title, const page &layout)
{
    plcol0(ink);
    plmtex("t", text_lines(layout.top - 30), 0, 0, title.c_str());
}

void draw_strips(const std::vector<drawn_day> &days,
                 const plot_request &request)
{
    time_axis axis = axis_for(request.window);
    const std::vector<legend_entry> legend = strip_legend(days, request);
    const page layout = page_for(days.size(), false, legend.size());
    const bool one = days.size() == 1;
    for (std::size_t i = 0; i < days.size(); ++i) {
        const double top = layout.top + static_cast<double>(i) * (layout.strip + STRIP_GAP);
        place(LEFT, top, RIGHT, layout.height - top - layout.strip, layout.height);
        draw_frame(request, axis, i + 1 == days.size(), one, days[i].bursts, days[i].sun);
        if (i == 0) {
            draw_title(title_of(days, request), layout);
            draw_legend(legend, false, layout.strip, layout.height);
        }
        if (!one)
            plmtex("t", 0.6, 0, 0, (date_text(days[i].day) + "   " + count_text(days[i].readings)).c_str());
        draw_trace(days[i], request, trace, mean);
        mark_peaks(days[i].bursts, request);
    }
    place(LEFT, layout.top, RIGHT, BOTTOM, layout.height);
    plcol0(ink);
    plmtex("l", 4.2, 0.5, 0.5, flux_axis_label(request).c_str());
}

void draw_overlay(const std::vector<drawn_day> &days,
                  const plot_request &request)
{
    time_axis axis = axis_for(request.window);
    const page layout = page_for(days.size(), true, 0);
    place(LEFT, layout.top, OVERLAY_RIGHT, BOTTOM, layout.height);
    std::vector<burst_mark> bursts;
    for (const drawn_day &day : days)
        bursts.insert(bursts.end(), day.bursts.begin(), day.bursts.end());
    draw_frame(request, axis, true, true, bursts, days.empty() ? sun_marks{} : days.front().sun);
    draw_title(title_of(days, request), layout);
    plmtex("l", 4.2, 0.5, 0.5, flux_axis_label(request).c_str());
    // With means, the readings go pale beneath them: a day's mean in its own colour would vanish
    // among the readings of the others.
    const bool means = request.mean_window > 0;
    std::vector<legend_entry> entries;
    for (std::size_t i = 0; i < days.size(); ++i) {
        const int colour = first_day_colour + static_cast<int>(i);
        draw_readings_of(days[i], request, means ? pale_of(colour, days.size()) : colour);
        entries.push_back({date_text(days[i].day), colour, 1, means ? 2.5 : 1.5});
    }
    for (std::size_t i = 0; i < days.size(); ++i)
        draw_means_of(days[i], request, first_day_colour + static_cast<int>(i));
    mark_peaks(bursts, request);
    if (means) // short enough for the legend's column
        entries.push_back({seconds_text(request) + " mean, thick", ink, 1, 2.5});
    draw_legend(entries, true, layout.strip, layout.height);
}

// PLplot writes the SVG into memory (and closes the stream itself); the caller puts the bytes in a
// file whose every write it checks.
struct memory_stream {
    char *bytes = nullptr;
    std::size_t size = 0;
    FILE *stream = open_memstream(&bytes, &size);

    ~memory_stream() { std::free(bytes); }
};

// The PNG's pixels, drawn by PLplot's cairo device into an image of ours, which is encoded for
// speed (plot/image_png.h) rather than by the device's own writer.
class image_page {
public:
    explicit image_page(int height)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, PLOT_WIDTH, height)), context_(cairo_create(surface_))
    {
    }
    image_page(const image_page &) = delete;
    image_page &operator=(const image_page &) = delete;
    ~image_page()
    {
        cairo_destroy(context_);
        cairo_surface_destroy(surface_);
    }

    bool usable() const { return cairo_status(context_) == CAIRO_STATUS_SUCCESS; }
    // After plinit: PLplot draws on this page from now on.
    void hand_to_plplot() { pl_cmd(PLESC_DEVINIT, context_); }
    std::string png()
    {
        cairo_surface_flush(surface_);
        return png_of_rgb24(cairo_image_surface_get_data(surface_), cairo_image_surface_get_width(surface_),
                            cairo_image_surface_get_height(surface_), cairo_image_surface_get_stride(surface_));
    }

private:
    cairo_surface_t *surface_;
    cairo_t *context_;
};

void draw_page(const std::vector<drawn_day> &days,
               const plot_request &request, int height)
{
    plschr(0, text_scale(height));
    plsmaj(0, text_scale(height) / 0.85);
    plsmin(0, text_scale(height) / 0.85);
    pladv(0);
    if (request.overlay)
        draw_overlay(days, request);
    else
        draw_strips(days, request);
}

// PLplot's own SVG keeps the text as text.
std::string svg_of(int height, int day_colours, const std::function<void()> &draw)
{
    memory_stream memory;
    if (!memory.stream)
        return "";
    plsdev("svg");
    plsfile(memory.stream);
    plsetopt("geometry", (std::to_string(PLOT_WIDTH) + "x" + std::to_string(height)).c_str());
    set_colours(static_cast<std::size_t>(day_colours));
    plinit();
    draw();
    plend();
    return std::string(memory.bytes, memory.size);
}

std::string png_of(int height, int day_colours, const std::function<void()> &draw)
{
    image_page page(height);
    if (!page.usable())
        return "";
    plsdev("extcairo");
    plsetopt("geometry", (std::to_string(PLOT_WIDTH) + "x" + std::to_string(height)).c_str());
    // The background of colour 0, as the device's own PNG has it.
    plsetopt("drvopt", "set_background=1");
    set_colours(static_cast<std::size_t>(day_colours));
    plinit();
    page.hand_to_plplot();
    draw();
    plend();
    return page.png();
}

std::string picture_of(bool svg, int height, int day_colours, const std::function<void()> &draw)
{
    return svg ? svg_of(height, day_colours, draw) : png_of(height, day_colours, draw);
}

// Ticks at the days' midnights, labelled MM-DD.
void date_label(PLINT axis, PLFLT value, char *label, PLINT length, PLPointer)
{
    const auto size = static_cast<std::size_t>(length);
    if (axis != PL_X_AXIS) {
        std::snprintf(label, size, "%.0f", value);
        return;
    }
    std::snprintf(label, size, "%s", date_text(static_cast<int>(std::lround(value))).substr(5).c_str());
}

void draw_series_page(const std::vector<series_point> &points, const series_request &request)
{
    plschr(0, text_scale(PLOT_HEIGHT));
    plsmaj(0, text_scale(PLOT_HEIGHT) / 0.85);
    plsmin(0, text_scale(PLOT_HEIGHT) / 0.85);
    pladv(0);
    place(LEFT, TOP, RIGHT, BOTTOM, PLOT_HEIGHT);
    double low = points.empty() ? 0 : points.front().value, high = low;
    for (const series_point &point : points) {
        low = std::min(low, point.value);
        high = std::max(high, point.value);
    }
    const double margin = std::max(5.0, (high - low) * 0.1);
    plwind(request.first_day - 0.5, request.last_day + 0.5, std::floor(low - margin), std::ceil(high + margin));
    plslabelfunc(date_label, nullptr);
    const int span = request.last_day - request.first_day + 1;
    const double step = span <= 10 ? 1 : span <= 40 ? 7 : 30;
    plcol0(grid);
    plbox("g", step, 0, "g", 0, 0);
    plcol0(ink);
    plbox("bcnost", step, static_cast<PLINT>(step), "bcnstv", 0, 0);
    plmtex("b", 3.2, 0.5, 0.5, "day");
    plmtex("l", 4.2, 0.5, 0.5, request.axis_label.c_str());
    plmtex("t", text_lines(TOP - 30), 0, 0, request.title.c_str());
    plcol0(trace);
    // Days next to one another joined, a day not measured leaving a gap.
    for (std::size_t i = 0; i < points.size(); ++i) {
        PLFLT x[] = {static_cast<PLFLT>(points[i].day), 0}, y[] = {points[i].value, 0};
        plpoin(1, x, y, 17);
        if (i + 1 < points.size() && points[i + 1].day == points[i].day + 1) {
            x[1] = points[i + 1].day;
            y[1] = points[i + 1].value;
            plline(2, x, y);
        }
    }
}

} // namespace

void day_drawing::add(logged_day day, std::vector<burst_mark> bursts, sun_marks sun, const flux_scale &scale)
{
    days_.push_back(reduced(std::move(day), request_, scale));
    days_.back().bursts = std::move(bursts);
    days_.back().sun = std::move(sun);
}

std::size_t day_drawing::shown_readings() const
{
    return readings_of(days_);
}

std::string day_drawing::picture() const
{
    const int height = page_for(days_.size(), request_.overlay, strip_legend(days_, request_).size()).height;
    const int colours = request_.overlay ? static_cast<int>(days_.size()) : 0;
    return picture_of(request_.svg, height, colours, [this, height] { draw_page(days_, request_, height); });
}

std::string draw_series(const std::vector<series_point> &points, const series_request &request)
{
    return picture_of(request.svg, PLOT_HEIGHT, 0, [&] { draw_series_page(points, request); });
}

std::string draw_days(std::vector<logged_day> days, const plot_request &request,
                      const std::vector<std::vector<burst_mark>> &bursts, const std::vector<sun_marks> &suns)
{
    day_drawing drawing(request);
    for (std::size_t i = 0; i < days.size(); ++i)
        drawing.add(std::move(days[i]), i < bursts.size() ? bursts[i] : std::vector<burst_mark>{},
                    i < suns.size() ? suns[i] : sun_marks{});
    return drawing.picture();
}
