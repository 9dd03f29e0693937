// A day's flux against the time of day, drawn with PLplot into a PNG or an SVG.
#pragma once

#include <string>

#include "plot/day_log.h"

struct plot_request {
    std::string date;   // "YYYY-MM-DD"
    std::string title;  // the caller's text; the date and the count are added
    double mean_window; // seconds, 0 for none
    std::string output; // ends in .png or .svg
};

constexpr int PLOT_WIDTH = 1200;
constexpr int PLOT_HEIGHT = 600;
// Pixel columns of the day: more readings than this are drawn as each column's envelope.
constexpr int PLOT_COLUMNS = 1000;

// Draws the day into a temporary file beside the output, then renames it over the output.
// False when the picture could not be made (nothing is left behind then).
bool plot_day(const logged_day &day, const plot_request &request);
