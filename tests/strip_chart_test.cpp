#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "display/chart_canvas.h"
#include "display/markers.h"
#include "display/panel.h"
#include "display/strip_chart.h"
#include "display_fixture.h"
#include "sample/flux_sample.h"
#include "sample_fixture.h"

namespace {

// No colour of the panel's or the chart's.
constexpr int SCRIBBLE_COLOUR = 200;

// The stamp is all zero because plotx is tested for the value alone.
flux_sample with_flux(int flux)
{
    return make_sample(0, 0, 0, 0, 0, 0, 0, flux);
}

TEST(Plot, XClampsAndFallsOnTheChart)
{
    // At 640 wide, flux 255 lands on 637; 256 and 1000 both stop at 638, the chart's right edge,
    // and -1 stops at 1, the left edge.
    struct {
        int width;
        int flux;
        int x;
    } const cases[] = {
        {640, 0, 1},     {640, 255, 637},  {640, 25, 63},  {640, 100, 250}, {640, 256, 638},
        {640, 1000, 638}, {640, -1, 1},    {320, 255, 317}, {800, 255, 797}, {1024, 255, 1021},
        {1024, 100, 401}, {320, 0, 1},
    };
    for (const auto &c : cases) {
        const layout lay = init_layout(c.width, c.width * 3 / 4);
        EXPECT_EQ(plotx(with_flux(c.flux), lay.chart_left, lay.chart_right, lay.x_scale), c.x)
            << c.width << " flux " << c.flux;
    }
}

TEST(Plot, YRunsUpwardAndPilesBelowTheTop)
{
    // The row is the bottom minus zoom times the slot's distance from 500: at 640x480 and zoom 2,
    // slot 289 gives 478 - 2 * 211 = 56, the top itself. Slot 288 would give 54, above the chart,
    // and is put on 57, one row below the top, not on the top row.
    struct {
        int width, height, zoom, slot, y;
    } const cases[] = {
        {640, 480, 2, 500, 478}, {640, 480, 2, 499, 476}, {640, 480, 2, 289, 56},  // exactly on the top
        {640, 480, 2, 288, 57},  {640, 480, 2, 0, 57},    {640, 480, 2, 501, 478}, // above the newest
        {640, 480, 10, 458, 58}, {640, 480, 10, 457, 57}, {1024, 768, 1, 1, 267},  {1024, 768, 1, 0, 266},
        {320, 200, 1, 357, 57},  {320, 200, 1, 358, 56},
    };
    for (const auto &c : cases) {
        const layout lay = init_layout(c.width, c.height);
        EXPECT_EQ(ploty(flux_sample{}, lay.chart_top, lay.chart_bottom, c.zoom, c.slot), c.y)
            << c.width << " zoom " << c.zoom << " slot " << c.slot;
    }
}

TEST(Plot, LabelStepPerZoom)
{
    // The step is 20 / zoom rounded down, so that labels stay 14 to 20 pixels apart: zoom 7 gives
    // 2 slots, 14 pixels, still more than the 8 rows of a text. Entry 0 only fills the place of a
    // zoom that does not exist.
    const int steps[] = {0, 20, 10, 6, 5, 4, 3, 2, 2, 2, 2};
    for (int zoom = 1; zoom <= 10; ++zoom)
        EXPECT_EQ(label_step(zoom), steps[zoom]) << zoom;
}

// Walks from the newest slot to slot 2, so the result runs from the bottom of the chart upward:
// front() is the lowest label and back() the highest.
std::vector<int> labelled_slots(const layout &lay, int zoom)
{
    std::vector<int> slots;
    for (int s = NEWEST_SLOT; s > 1; --s) {
        if (slot_gets_label(lay, zoom, s, ploty(flux_sample{}, lay.chart_top, lay.chart_bottom, zoom, s)))
            slots.push_back(s);
    }
    return slots;
}

TEST(Plot, WhichSlotsGetTimeLabels)
{
    const layout lay = init_layout(640, 480);
    const std::vector<int> zoom3 = labelled_slots(lay, 3);
    ASSERT_GE(zoom3.size(), 3u);
    // Multiples of the step counted from slot 0: 498 is one, but lies too near the bottom at 640x480.
    EXPECT_TRUE(slot_gets_label(lay, 3, 498, 300));
    // The row 300 is passed in by hand, far from both edges, so that only the multiple-of-step
    // rule can decide here.
    EXPECT_FALSE(slot_gets_label(lay, 3, 497, 300));
    EXPECT_EQ(zoom3[0], 492);
    EXPECT_EQ(zoom3[1], 486);
    EXPECT_EQ(zoom3[2], 480);
    const std::vector<int> zoom2 = labelled_slots(lay, 2);
    EXPECT_EQ(zoom2.front(), 490) << "slot 500 lies on the bottom row and is never labelled";
    // Slots piled on the row below the top (y 57) are never labelled; y 65 is the first allowed.
    for (int s : zoom2)
        EXPECT_GT(ploty(flux_sample{}, lay.chart_top, lay.chart_bottom, 2, s), 64) << s;
    // Slot 300 lies on row 478 - 400 = 78. The next multiple of ten, 290, would lie on row 58, too
    // close to the top.
    EXPECT_EQ(zoom2.back(), 300);
}

TEST(Plot, LabelSideFlipsNinetyPixelsFromTheRightEdge)
{
    const layout lay = init_layout(640, 480);
    // With the right edge at 638, a trace at x = 548 still has its label on the right, and one at
    // 549 has it on the left.
    EXPECT_TRUE(label_goes_right(lay, lay.chart_right - 90));
    EXPECT_FALSE(label_goes_right(lay, lay.chart_right - 89));
    EXPECT_TRUE(label_goes_right(lay, lay.chart_left));
}

TEST(Plot, ZoomCommandsStayWithinOneToTen)
{
    EXPECT_EQ(larger_zoom(2), 3);
    EXPECT_EQ(larger_zoom(10), 10);
    EXPECT_EQ(smaller_zoom(2), 1);
    EXPECT_EQ(smaller_zoom(1), 1);
}

// What the grid must look like in one screen mode. The horizontal lines start on the chart's
// bottom row and rise in steps of 25 pixels: at 640x480, 17 lines reach 478 - 16 * 25 = 78.
struct chart_geometry {
    int width, height;
    // Columns of the lines for flux 0, 25, 50 and so on to 250. Each is one less than plotx gives
    // for the same flux: at 640 wide, flux 25 plots at 63 and its line stands at 62.
    std::vector<int> grid_x;
    int horizontal_lines;
    int top_line_y;
};

const chart_geometry geometries[] = {
    {320, 200, {0, 30, 61, 92, 123, 154, 185, 216, 247, 278, 309}, 6, 73},
    {640, 480, {0, 62, 124, 187, 249, 311, 374, 436, 498, 561, 623}, 17, 78},
    {800, 600, {0, 78, 156, 234, 312, 390, 468, 546, 624, 702, 780}, 22, 73},
    {1024, 768, {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}, 29, 66},
};

// A full history whose every reading is 0 at 0000-00-00 00:00:00:00.
class Chart : public ::testing::Test {
protected:
    flux_history history{};
};

TEST_F(Chart, GridPerMode)
{
    for (const chart_geometry &g : geometries) {
        memory_screen s = make_screen(g.width, g.height);
        BITMAP *b = s.bitmap.get();
        history[NEWEST_SLOT].flux = 255; // keep the trace off the grid's probe points
        draw_strip_chart(b, s.lay, 10, history, HISTORY_SLOTS);
        // Three rows down is clear of the row where points above the chart pile up, and of the
        // highest horizontal line, so grey here means a vertical line.
        const int probe_y = s.lay.chart_top + 3;
        for (int x : g.grid_x)
            EXPECT_EQ(getpixel(b, x, probe_y), s.lay.colour.grey) << g.width << " grid x " << x;
        EXPECT_EQ(getpixel(b, g.grid_x[1] + 1, probe_y), s.lay.colour.black);
        int lines = 0;
        int top = 0;
        // The last vertical line stands well left of chart_right, so every grey pixel in this
        // column belongs to a horizontal line. Zero can mean "no line yet" in top, because the
        // chart starts below row 0.
        for (int y = s.lay.chart_top; y <= s.lay.chart_bottom; ++y) {
            if (getpixel(b, s.lay.chart_right, y) == s.lay.colour.grey) {
                ++lines;
                if (!top)
                    top = y;
            }
        }
        EXPECT_EQ(lines, g.horizontal_lines) << g.width;
        EXPECT_EQ(top, g.top_line_y) << g.width;
        EXPECT_EQ(getpixel(b, s.lay.chart_right, s.lay.chart_bottom), s.lay.colour.grey);
        // The panel's last column beside the chart is given back its grey; below the chart, untouched.
        EXPECT_EQ(getpixel(b, s.lay.chart_right + 1, s.lay.chart_bottom), s.lay.colour.grey);
        EXPECT_EQ(getpixel(b, s.lay.chart_right + 1, s.lay.chart_bottom + 1), 0) << "outside the chart untouched";
    }
}

TEST_F(Chart, ReadingsOfZeroDrawAVerticalTraceAtTheLeftWithLabelsRightOfIt)
{
    memory_screen s = make_screen(640, 480);
    BITMAP *b = s.bitmap.get();
    draw_strip_chart(b, s.lay, 2, history, HISTORY_SLOTS);
    // The trace lies over the grid line x = 0 + 1 column: on chart_left, one right of the flux-0 line.
    EXPECT_EQ(getpixel(b, 1, 300), s.lay.colour.yellow);
    EXPECT_EQ(getpixel(b, 0, 300), s.lay.colour.grey);
    // Slot 490 carries the first label: tick from x1 + 2 to x1 + 5 on its row, text from x1 + 8.
    const int y = ploty(history[490], s.lay.chart_top, s.lay.chart_bottom, 2, 490);
    for (int x = 3; x <= 6; ++x)
        EXPECT_EQ(getpixel(b, x, y), s.lay.colour.green) << x;
    // The text is 11 characters of 8 pixels, 88 columns, on the 8 rows centred on the tick. One
    // red pixel is enough, so the shape of the digits is not tested.
    bool red = false;
    for (int x = 9; x < 9 + 88; ++x)
        for (int dy = -4; dy < 4; ++dy)
            red = red || getpixel(b, x, y + dy) == s.lay.colour.red;
    EXPECT_TRUE(red) << "the time label 00:00:00:00";
}

TEST_F(Chart, PointsAboveTheChartJoinAlongTheRowBelowTheTop)
{
    memory_screen s = make_screen(640, 480);
    BITMAP *b = s.bitmap.get();
    history[100].flux = 100; // far above the chart at zoom 2
    history[101].flux = 200;
    draw_strip_chart(b, s.lay, 2, history, HISTORY_SLOTS);
    // At zoom 2 both slots lie about 800 rows above the newest, so both get the row chart_top + 1,
    // and the line between their columns must run level along it.
    const int x100 = plotx(history[100], s.lay.chart_left, s.lay.chart_right, s.lay.x_scale);
    const int x200 = plotx(history[101], s.lay.chart_left, s.lay.chart_right, s.lay.x_scale);
    for (int x = x100; x <= x200; x += 10)
        EXPECT_EQ(getpixel(b, x, s.lay.chart_top + 1), s.lay.colour.yellow) << x;
    EXPECT_NE(getpixel(b, (x100 + x200) / 2, s.lay.chart_top), s.lay.colour.yellow);
}

TEST_F(Chart, SampleOnAGridValueLiesOnePixelRightOfItsLine)
{
    memory_screen s = make_screen(1024, 768);
    BITMAP *b = s.bitmap.get();
    for (flux_sample &sample : history)
        sample.flux = 100;
    draw_strip_chart(b, s.lay, 1, history, HISTORY_SLOTS);
    // Five rows up lies between the bottom line and the next one 25 rows higher, so the grey at
    // column 400 comes from the vertical line for flux 100.
    const int y = s.lay.chart_bottom - 5;
    EXPECT_EQ(getpixel(b, 400, y), s.lay.colour.grey);
    EXPECT_EQ(getpixel(b, 401, y), s.lay.colour.yellow);
}

TEST(ChartEdge, LabelsRunningPastTheRightEdgeLeaveNothingBehind)
{
    // 320x200: a trace at x = 227 puts its labels on the right, from x = 235 past the screen's edge.
    memory_screen s = make_screen(320, 200);
    // The panel is drawn only once and gives the edge column its grey. Both chart redraws come
    // after it, so the chart itself must put that column right again.
    draw_static_panel(s.bitmap.get(), s.lay);
    const int edge = s.lay.screen_w - 1;
    const auto red_in_edge_column = [&] {
        int red = 0;
        for (int y = s.lay.chart_top; y <= s.lay.chart_bottom; ++y)
            red += getpixel(s.bitmap.get(), edge, y) == s.lay.colour.red;
        return red;
    };
    const auto greys_in_edge_column = [&] {
        int grey = 0;
        for (int y = s.lay.chart_top; y <= s.lay.chart_bottom; ++y)
            grey += getpixel(s.bitmap.get(), edge, y) == s.lay.colour.grey;
        return grey;
    };
    flux_history history{};
    for (flux_sample &sample : history)
        sample = with_flux(183);
    // The 88 pixels of text from column 235 would run to 322, beyond the last column, 319. This
    // first drawing must leave red there, or the check after the second would prove nothing.
    draw_strip_chart(s.bitmap.get(), s.lay, 2, history, HISTORY_SLOTS);
    ASSERT_GT(red_in_edge_column(), 0) << "this trace's labels reach the last column";
    // A trace at flux 0 has its labels near the left edge, so red found in the edge column
    // afterwards can only stem from the first drawing.
    for (flux_sample &sample : history)
        sample = with_flux(0);
    draw_strip_chart(s.bitmap.get(), s.lay, 2, history, HISTORY_SLOTS);
    EXPECT_EQ(red_in_edge_column(), 0) << "the previous redraw's labels were left behind";
    EXPECT_EQ(greys_in_edge_column(), s.lay.chart_bottom - s.lay.chart_top + 1);
}

// The topmost row of the chart holding the colour, -1 if none does.
int top_row_of(BITMAP *b, const layout &lay, int colour)
{
    for (int y = lay.chart_top; y <= lay.chart_bottom; ++y)
        for (int x = lay.chart_left; x <= lay.chart_right; ++x)
            if (getpixel(b, x, y) == colour)
                return y;
    return -1;
}

int count_in_chart(BITMAP *b, const layout &lay, int colour)
{
    int n = 0;
    for (int y = lay.chart_top; y <= lay.chart_bottom; ++y)
        for (int x = lay.chart_left; x <= lay.chart_right; ++x)
            n += getpixel(b, x, y) == colour;
    return n;
}

TEST(ChartBeforeTheHistoryFills, DrawsReadingsOnly)
{
    // 640x480 at zoom 2, every reading 100 (x = 250): the trace is the column from the oldest
    // reading's row down to the bottom; the slots without a reading are cleared (flux 0, x = 1).
    struct {
        const char *what;
        // At zoom 2 the oldest of n readings lies 2 * (n - 1) rows above 478: 30 readings reach
        // 478 - 58 = 420. Label texts begin 4 rows above their slot's row: slot 480 lies on 438,
        // so its text starts on 434. In a full history, slot 289 lies exactly on row 56.
        int readings;
        int trace_top; // −1: no trace
        int label_top; // the top edge of the highest label's text, −1: no label
    } const cases[] = {
        {"none: the background and the grid, no markers", 0, -1, -1},
        {"one: a point on the bottom row", 1, 478, -1},
        {"a few: labels on slots 490 and 480", 30, 420, 434},
        {"the oldest on a labelled slot carries its label", 11, 458, 454},
        {"a full history as it always was: up to the row below the top", HISTORY_SLOTS, 56, 74},
    };
    for (const auto &c : cases) {
        memory_screen s = make_screen(640, 480);
        BITMAP *b = s.bitmap.get();
        const palette_colours &colour = s.lay.colour;
        ticked_history history;
        for (int n = 0; n < c.readings; ++n)
            history.take(100);
        extremes markers = initial_extremes();

        // The count of slots that hold readings keeps the cleared slots out of the trace; their
        // flux of 0 would otherwise be drawn as readings at x = 1.
        draw_strip_chart(b, s.lay, 2, history.slots, slots_with_readings(history.newest));
        EXPECT_EQ(top_row_of(b, s.lay, colour.yellow), c.trace_top) << c.what;
        // For 30 readings the column has 478 - 420 + 1 = 59 pixels. A line running on to a cleared
        // slot at x = 1 would raise the count.
        const int trace_rows = c.trace_top < 0 ? 0 : s.lay.chart_bottom - c.trace_top + 1;
        EXPECT_EQ(count_in_chart(b, s.lay, colour.yellow), trace_rows) << c.what << ": nothing but the column";
        EXPECT_EQ(top_row_of(b, s.lay, colour.red), c.label_top) << c.what;

        offer_new_readings(markers, history.slots, history.newest);
        draw_markers(b, s.lay, markers);
        // All readings are 100, so the highest and the lowest marker share column 250, and each
        // stem is probed five rows above its own marker row.
        const bool stems = getpixel(b, 250, max_marker_row(s.lay) - 5) == colour.green &&
                           getpixel(b, 250, min_marker_row(s.lay) - 5) == colour.green;
        EXPECT_EQ(stems, c.readings > 0) << c.what;
        if (c.readings == 0) {
            EXPECT_EQ(count_in_chart(b, s.lay, colour.green), 0) << c.what << ": no stems, no label ticks";
            EXPECT_EQ(count_in_chart(b, s.lay, colour.red), 0) << c.what << ": no arrowheads";
            // Column 62 is the line for flux 25, so an empty history must still show the grid.
            EXPECT_EQ(getpixel(b, 62, 300), colour.grey) << c.what << ": the grid stays";
        }
    }
}

// The first pixel at which two bitmaps of the same size differ, as "(x, y)"; empty when none does.
std::string first_difference(BITMAP *a, BITMAP *b)
{
    for (int y = 0; y < a->h; ++y)
        for (int x = 0; x < a->w; ++x)
            if (getpixel(a, x, y) != getpixel(b, x, y))
                return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
    return "";
}

// The flux whose time labels, on the right of the trace, run furthest past the chart's right edge.
int flux_of_labels_past_the_edge(const layout &lay)
{
    int flux = 255;
    while (!label_goes_right(lay, plotx(with_flux(flux), lay.chart_left, lay.chart_right, lay.x_scale)))
        --flux;
    return flux;
}

// Two redraws in a row, through the canvas and straight onto the target as ever, compared pixel for
// pixel with the panel around them: the first with labels past the right edge, the second a sweep
// that puts the extremes, 0 and 255, at both edges. The band is scribbled over first, so that a
// copy that leaves out a row or a column shows, and the canvas, reused from mode to mode, holds
// nothing like the panel beyond the band, so that a copy of too many rows or at a wrong place shows.
TEST(ChartThroughTheCanvas, TheScreenGetsThePictureDrawnStraightOntoIt)
{
    chart_canvas canvas;
    for (const chart_geometry &g : geometries) {
        memory_screen straight = make_screen(g.width, g.height);
        memory_screen copied = make_screen(g.width, g.height);
        const layout &lay = straight.lay;
        const chart_band band = chart_band_of(lay);
        for (BITMAP *b : {straight.bitmap.get(), copied.bitmap.get()}) {
            draw_static_panel(b, lay);
            rectfill(b, 0, band.top, lay.screen_w - 1, band.top + band.height - 1, SCRIBBLE_COLOUR);
        }
        flux_history history{};
        extremes markers = initial_extremes();
        std::uint64_t newest = 0;
        const auto redraw = [&](BITMAP *surface) {
            draw_strip_chart(surface, lay, 2, history, HISTORY_SLOTS);
            draw_markers(surface, lay, markers);
        };
        const int past_the_edge = flux_of_labels_past_the_edge(lay);
        const std::function<int(int)> fluxes_of_slots[] = {[&](int) { return past_the_edge; },
                                                           [](int s) { return s * 7 % 256; }};
        for (const auto &flux_of_slot : fluxes_of_slots) {
            for (int s = 0; s < HISTORY_SLOTS; ++s)
                history[s] = make_sample(2026, 7, 14, 9, s / 60, s % 60, s % 100, flux_of_slot(s));
            newest += HISTORY_SLOTS;
            offer_new_readings(markers, history, newest);
            redraw(straight.bitmap.get());
            BITMAP *surface = canvas.surface_for(copied.bitmap.get());
            ASSERT_NE(surface, copied.bitmap.get()) << "no canvas could be made";
            redraw(surface);
            canvas.show(copied.bitmap.get(), lay);
            EXPECT_EQ(first_difference(straight.bitmap.get(), copied.bitmap.get()), "")
                << g.width << "x" << g.height << " after " << newest << " readings";
        }
        EXPECT_EQ(getpixel(copied.bitmap.get(), lay.screen_w - 1, band.top), lay.colour.grey)
            << "the scribble was never painted over";
    }
}

} // namespace
