// Days of flux against the time of day, drawn with PLplot into a PNG or an SVG: one day, a strip a
// day one below the other, or the days over one another on one axis.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "logs/day_log.h"
#include "plot/trace.h"

struct plot_request {
    std::string title;        // the caller's text; the days and the count are added
    std::string zone;         // the zone of the log's times, named on the time axis
    double mean_window = 0;   // seconds, 0 for none
    bool overlay = false;     // the days on one axis, a colour and a legend entry each
    time_window window;       // the part of the day shown
    bool svg = false;         // else PNG
    int full_scale = 255;     // the converter's top, or the board's range
    // The flux axis from 0 to full_scale unless these are given (--ymin, --ymax): fixed, so that
    // days plotted apart compare, or narrower, for a small burst. In the unit drawn.
    std::optional<double> flux_low{};
    std::optional<double> flux_high{};
    // "sfu" or "adu", named on the flux axis and beside the bursts' heights; "" for the converter's
    // scale alone, where no station's file calibrates.
    std::string flux_unit{};
};

// A reading's flux as the plot draws it (the converter's units into sfu); none: as read.
using flux_scale = std::function<double(double)>;

// One day or an overlay; strips of several days make the picture taller.
constexpr int PLOT_WIDTH = 1200;
constexpr int PLOT_HEIGHT = 600;
// Pixel columns of the time axis: more readings than this are drawn as each column's envelope.
constexpr int PLOT_COLUMNS = 1000;

// A burst event as a day's plot shows it: its times in seconds from that day's midnight, so that
// one begun the day before or ending the day after lies partly outside the day and is cut there.
struct burst_mark {
    double begin;
    double peak_time;
    double end;
    double peak;         // flux
    double above;        // the peak above the quiet level before it
    bool lower_limit;    // the peak reached the converter's top
    double clipped_seconds; // how long the flux stayed there
};

// The sun's part in a day as its plot shows it, in seconds from the day's midnight: the spans it
// is below the horizon, and its transit.
struct sun_marks {
    std::vector<std::pair<double, double>> below;
    std::optional<double> transit;
};

// A line of the plot in its axes' units: seconds of the day, and flux.
struct plot_line {
    std::vector<double> x;
    std::vector<double> y;
};

// A day as its plot draws it, which is all a plot of many days keeps of it: a line for each run
// of readings without gaps (each pixel column's envelope where there are more readings than
// columns), and for each its running mean, a point a column.
struct drawn_day {
    int day = 0;
    std::size_t readings = 0;      // those in the part of the day shown
    std::vector<double> events;    // the F3 marks there, in seconds of the day
    std::vector<plot_line> trace;
    std::vector<plot_line> means;  // with a running mean asked for
    std::vector<burst_mark> bursts;
    sun_marks sun;
};

// A plot of days given one after another. bursts: the day's events, shaded from begin to end
// with the peak marked (in the unit drawn); sun: the night shaded and the transit marked (an
// overlay shows the first day's); scale: the day's readings into the unit drawn.
class day_drawing {
public:
    explicit day_drawing(const plot_request &request) : request_(request) {}

    void add(logged_day day, std::vector<burst_mark> bursts = {}, sun_marks sun = {}, const flux_scale &scale = {});
    const plot_request &request() const { return request_; }
    // The readings shown, of all the days added.
    std::size_t shown_readings() const;
    // The picture, as the file's bytes; "" when PLplot could not make it.
    std::string picture() const;

private:
    plot_request request_;
    std::vector<drawn_day> days_;
};

// The picture of the days at once (day_drawing), with each day's bursts and sun by the days'
// order (none when empty).
std::string draw_days(std::vector<logged_day> days, const plot_request &request,
                      const std::vector<std::vector<burst_mark>> &bursts = {},
                      const std::vector<sun_marks> &suns = {});

// A series of a figure a day (the quiet sun's), a point a day, days in a row joined.
struct series_point {
    int day;       // day number (calendar.h)
    double value;
};
struct series_request {
    std::string title;
    std::string axis_label; // the figure and its unit
    int first_day = 0;      // the days on the axis
    int last_day = 0;
    bool svg = false;
};
std::string draw_series(const std::vector<series_point> &points, const series_request &request);
