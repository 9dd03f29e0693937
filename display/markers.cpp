/*
 * Finds the highest and lowest flux among the readings offered and draws each as a stem, an
 * arrowhead and three texts. offer_new_readings uses the sequence number in seen to pick the
 * unseen tail of the history and passes it on oldest first; draw_markers then turns both extremes
 * into positions and draws them. A reset only restarts the values and sets a flag, which the next
 * offer acts on and clears.
 */
#include "display/markers.h"

#include <allegro.h>
#include <algorithm>
#include <cstdio>

#include "display/strip_chart.h"
#include "sample/stamp_text.h"

namespace {

struct text_widths {
    int w1;
    int w4;
    int w11;
};

text_widths widths()
{
    return {text_length(font, "X"), text_length(font, "XXXX"), text_length(font, "XXXXXXXXXXX")};
}

// The arrowhead points at the stem from the side given by direction (−1 left, +1 right).
void place_arrowhead(marker_geometry &g, int x, int y, int direction, bool upper_first)
{
    // With x 100, y 50 and direction −1 the corners are (95, 50), (99, 54) and (95, 58): the tip
    // stops one pixel short of the stem.
    const point outer_top{x + 5 * direction, y};
    const point tip{x + direction, y + 4};
    const point outer_bottom{x + 5 * direction, y + 8};
    g.arrowhead[0] = upper_first ? outer_top : outer_bottom;
    g.arrowhead[1] = tip;
    g.arrowhead[2] = upper_first ? outer_bottom : outer_top;
}

void place_stem(marker_geometry &g, int x, int y)
{
    g.stem_top = {x, y - 5};
    g.stem_bottom = {x, y + 15};
}

void draw_marker(BITMAP *target, const layout &lay, const flux_sample &extreme, const marker_geometry &g)
{
    char date[STAMP_TEXT_SIZE];
    char time[STAMP_TEXT_SIZE];
    char value[32];
    format_date(extreme, date);
    format_time_of_day(extreme, time);
    std::snprintf(value, sizeof value, "%3d", static_cast<int>(extreme.flux));
    line(target, g.stem_top.x, g.stem_top.y, g.stem_bottom.x, g.stem_bottom.y, lay.colour.green);
    triangle(target, g.arrowhead[0].x, g.arrowhead[0].y, g.arrowhead[1].x, g.arrowhead[1].y, g.arrowhead[2].x,
             g.arrowhead[2].y, lay.colour.red);
    textout_ex(target, font, date, g.date.x, g.date.y, lay.colour.green, -1);
    textout_ex(target, font, time, g.time.x, g.time.y, lay.colour.green, -1);
    textout_ex(target, font, value, g.value.x, g.value.y, lay.colour.green, -1);
}

// The two markers are mirror images: the maximum's labels and arrowhead lie left of its stem, the
// minimum's right, each turning to the other side where the chart's edge leaves no room.
struct marker_side {
    int toward;        // −1: the labels and arrowhead lie left of the stem, +1: right
    bool upper_first;  // the order in which the arrowhead's corners are given
};

constexpr marker_side max_side{-1, true};
constexpr marker_side min_side{+1, false};

marker_geometry place_marker(const layout &lay, int x, int y, marker_side side)
{
    const text_widths w = widths();
    const int edge = side.toward < 0 ? lay.chart_left : lay.chart_right;
    const bool room_for_arrowhead = side.toward < 0 ? x - 5 > edge : x + 5 <= edge;
    const bool room_for_labels = side.toward < 0 ? x - w.w11 >= edge : x + w.w11 <= edge;
    marker_geometry g;
    place_stem(g, x, y);
    place_arrowhead(g, x, y, room_for_arrowhead ? side.toward : -side.toward, side.upper_first);
    // Only the texts move, as the stem and arrowhead are already placed. With 8-pixel letters w11
    // is 88: a maximum at x 100 with the chart's left edge at 50 has no room, so x becomes 190 and
    // the labels start at 102, two pixels right of the stem.
    if (!room_for_labels)
        x -= side.toward * (w.w11 + 2);
    const int labels_x = side.toward < 0 ? x - w.w11 : x + 2;
    g.date = {labels_x, y - 2 * lay.text_h};
    g.time = {labels_x, y - lay.text_h};
    g.value = {side.toward < 0 ? x - w.w4 : x + w.w1 + 2, y};
    return g;
}

} // namespace

marker_geometry place_max_marker(const layout &lay, int x, int y)
{
    return place_marker(lay, x, y, max_side);
}

marker_geometry place_min_marker(const layout &lay, int x, int y)
{
    return place_marker(lay, x, y, min_side);
}

namespace {

void restart_values(extremes &markers)
{
    // Opposite ends of the range, so that the next reading between them, say 120, replaces both
    // values.
    markers.flux_max.flux = 0;
    markers.flux_min.flux = 255;
}

bool has_taken_a_reading(const extremes &markers)
{
    return markers.seen != 0;
}

int readings_to_offer(const extremes &markers, std::uint64_t newest)
{
    const int readings = slots_with_readings(newest);
    // After a reset the newest reading counts even if it was already seen; an empty history still
    // gives 0.
    if (markers.restarting)
        return std::min(readings, 1);
    // With seen 997 and newest 1000, three readings are due. The smaller number is taken in 64
    // bits first, so a long gap cannot overflow the int. newest must not fall below seen, or the
    // unsigned difference wraps.
    return static_cast<int>(std::min<std::uint64_t>(newest - markers.seen, static_cast<std::uint64_t>(readings)));
}

// Until the first reading the extremes hold no reading, so it is both, even at flux 0 or 255.
void take_into(extremes &markers, const flux_sample &reading)
{
    if (has_taken_a_reading(markers))
        take_reading(markers, reading);
    else
        markers.flux_max = markers.flux_min = reading;
}

} // namespace

extremes initial_extremes()
{
    extremes markers{};
    restart_values(markers);
    return markers;
}

void reset_markers(extremes &markers)
{
    restart_values(markers);
    markers.restarting = true;
}

void take_reading(extremes &markers, const flux_sample &reading)
{
    if (reading.flux > markers.flux_max.flux)
        markers.flux_max = reading;
    if (reading.flux < markers.flux_min.flux)
        markers.flux_min = reading;
}

void offer_new_readings(extremes &markers, const flux_history &history, std::uint64_t newest)
{
    const int count = readings_to_offer(markers, newest);
    markers.restarting = false;
    for (int s = HISTORY_SLOTS - count; s <= NEWEST_SLOT; ++s) {
        take_into(markers, history[s]);
        // Moved on inside the loop because take_into looks at seen: once the first reading has
        // made it nonzero, later ones are compared instead of overwriting both extremes.
        markers.seen = newest - static_cast<std::uint64_t>(NEWEST_SLOT - s);
    }
}

void draw_markers(BITMAP *target, const layout &lay, const extremes &markers)
{
    if (!has_taken_a_reading(markers))
        return;
    const auto stem_x = [&lay](const flux_sample &extreme) {
        return plotx(extreme, lay.chart_left, lay.chart_right, lay.x_scale);
    };
    // Rows are fixed and only x follows the flux: with chart_bottom 700 and text height 8 the
    // maximum sits at 668 and the minimum at 636, apart even at equal flux.
    draw_marker(target, lay, markers.flux_max,
                place_max_marker(lay, stem_x(markers.flux_max), max_marker_row(lay)));
    draw_marker(target, lay, markers.flux_min,
                place_min_marker(lay, stem_x(markers.flux_min), min_marker_row(lay)));
}
