// The two extreme-value markers: highest and lowest flux since start-up or the last reset.
#pragma once

#include <allegro.h>

#include "acquisition/flux_sample.h"
#include "display/layout.h"

struct extremes {
    flux_sample flux_max;
    flux_sample flux_min;
};

// Both dates and times zero until a sample is taken into them.
extremes initial_extremes();
// F3: the values start again, the dates and times stay.
void reset_markers(extremes &markers);
// Offers the newest sample to both extremes; a sample equal to an extreme does not replace it.
void take_newest(extremes &markers, const flux_sample &newest);

struct point {
    int x;
    int y;
};

struct marker_geometry {
    point stem_top;
    point stem_bottom;
    point arrowhead[3];
    point date;
    point time;
    point value;
};

marker_geometry place_max_marker(const layout &lay, int x, int y);
marker_geometry place_min_marker(const layout &lay, int x, int y);

inline int max_marker_row(const layout &lay)
{
    return lay.chart_bottom - 4 * lay.text_h;
}

inline int min_marker_row(const layout &lay)
{
    return max_marker_row(lay) - 4 * lay.text_h;
}

// Takes the newest sample into the extremes, then draws both markers.
void draw_markers(BITMAP *target, const layout &lay, extremes &markers, const flux_sample &newest);
