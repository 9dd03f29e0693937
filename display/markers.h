// The two extreme-value markers: highest and lowest flux since start-up or the last reset.
#pragma once

#include <cstdint>

#include "display/layout.h"
#include "sample/flux_sample.h"

struct BITMAP;

struct extremes {
    flux_sample flux_max;
    flux_sample flux_min;
    // The sequence number of the last reading offered to them; 0 until one has been, and until
    // then neither marker is drawn.
    std::uint64_t seen;
    // Set by F3: the next offer takes the newest reading only, not those that came before the key.
    bool restarting;
};

// Flux 0 and 255 with zero stamps, which no marker shows: none is drawn before the first reading.
extremes initial_extremes();
// F3: the values start again, the dates and times stay.
void reset_markers(extremes &markers);
// A reading equal to an extreme does not replace it: a marker keeps the first reading of its value.
void take_reading(extremes &markers, const flux_sample &reading);
// Offers the extremes, oldest first, every reading in the history newer than the last they saw (the
// whole history if more came since), and never a slot without a reading. newest is the sequence
// number of the sample in slot 500, 0 while the history holds none. The first reading ever offered
// becomes both extremes, whatever its value.
void offer_new_readings(extremes &markers, const flux_history &history, std::uint64_t newest);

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

// Both markers, once the extremes have taken a reading; before that, nothing.
void draw_markers(BITMAP *target, const layout &lay, const extremes &markers);
