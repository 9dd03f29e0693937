/*
 * Tests the two markers that show the highest and lowest flux on the chart, from the choice of
 * readings to the pixels. offer_new_readings passes the readings that came since the last redraw
 * to an extremes object, which keeps the chosen samples with their times; draw_markers then places
 * and draws both. The geometry is checked by itself through place_max_marker and place_min_marker.
 * The later tests run tables of redraws through check, which numbers the readings so that equal
 * values can be told apart.
 */
#include <gtest/gtest.h>

#include <vector>

#include "display/markers.h"
#include "display/strip_chart.h"
#include "display_fixture.h"
#include "sample_fixture.h"

namespace {

flux_sample reading(int flux, int minute)
{
    return make_sample(2005, 7, 14, 9, minute, 0, 0, flux);
}

// With a chart bottom of 198 and text 8 high, the rows are 198 - 32 = 166 and 198 - 64 = 134. A
// marker covers the rows from y - 16 (its date) to y + 15 (the end of its stem), so the upper one
// ends at 149 and the lower one begins at 150: a smaller distance would make them overlap.
TEST(Markers, RowsAreFourAndEightTextHeightsAboveTheBottom)
{
    const layout small = init_layout(320, 200);
    EXPECT_EQ(max_marker_row(small), 166);
    EXPECT_EQ(min_marker_row(small), 134);
    const layout large = init_layout(1024, 768);
    EXPECT_EQ(max_marker_row(large), 734);
    EXPECT_EQ(min_marker_row(large), 702);
}

// The maximum prefers the left of its stem and the minimum the right, and arrow and labels change
// sides separately. The labels are 88 pixels wide: the maximum's fit on the left from x = 89,
// where they begin at 1, the chart's left edge. The minimum's fit on the right up to x = 550, as
// 550 + 88 = 638, the right edge. On either side the value begins 56 pixels into the label block
// for the maximum and 8 for the minimum.
TEST(Markers, SidesAndShiftsAtBothEdges)
{
    const layout lay = init_layout(640, 480);
    const int y = 100;
    struct {
        const char *what;
        bool maximum;
        int x;
        bool arrow_left;
        int text_x;
        int value_x;
    } const cases[] = {
        {"max 255", true, 637, true, 549, 605},
        {"min 255", false, 637, true, 549, 557},
        {"max 0", true, 1, false, 3, 59},
        {"min 0", false, 1, false, 3, 11},
        {"max at 7: arrow stays left, labels move right", true, 7, true, 9, 65},
        {"max at 88", true, 88, true, 90, 146},
        {"max at 89: both left", true, 89, true, 1, 57},
        {"max at 6: both right", true, 6, false, 8, 64},
        {"min at right - 87: arrow right, labels left", false, 638 - 87, false, 638 - 87 - 88, 638 - 87 - 80},
        {"min at right - 5", false, 633, false, 633 - 88, 633 - 80},
        {"min at right - 88: both right", false, 550, false, 552, 560},
        {"min at right - 4: both left", false, 634, true, 546, 554},
    };
    for (const auto &c : cases) {
        // Only the preferred side, the slope of the arrow and the place of the value differ
        // between the two functions, so the other expectations are shared.
        const marker_geometry g = c.maximum ? place_max_marker(lay, c.x, y) : place_min_marker(lay, c.x, y);
        EXPECT_EQ(g.stem_top.x, c.x) << c.what;
        EXPECT_EQ(g.stem_top.y, y - 5) << c.what;
        EXPECT_EQ(g.stem_bottom.y, y + 15) << c.what;
        EXPECT_EQ(g.arrowhead[1].x, c.arrow_left ? c.x - 1 : c.x + 1) << c.what;
        EXPECT_EQ(g.arrowhead[1].y, y + 4) << c.what;
        EXPECT_EQ(g.arrowhead[0].x, c.arrow_left ? c.x - 5 : c.x + 5) << c.what;
        EXPECT_EQ(g.arrowhead[0].y, c.maximum ? y : y + 8) << c.what;
        EXPECT_EQ(g.date.x, c.text_x) << c.what;
        EXPECT_EQ(g.time.x, c.text_x) << c.what;
        EXPECT_EQ(g.value.x, c.value_x) << c.what;
        EXPECT_EQ(g.date.y, y - 16) << c.what;
        EXPECT_EQ(g.time.y, y - 8) << c.what;
        EXPECT_EQ(g.value.y, y) << c.what;
    }
}

// The first 100 replaces both starting values. After that a reading has to be strictly higher or
// lower, so the maximum is the 150 of minute 3, not the one of minute 5.
TEST(Markers, ExtremesKeepTheFirstReadingOfTheirValue)
{
    extremes m = initial_extremes();
    EXPECT_EQ(m.flux_max.flux, 0);
    EXPECT_EQ(m.flux_min.flux, 255);

    take_reading(m, reading(100, 1));
    take_reading(m, reading(100, 2)); // equal: not replaced
    take_reading(m, reading(150, 3));
    take_reading(m, reading(60, 4));
    take_reading(m, reading(150, 5));
    EXPECT_EQ(m.flux_max.flux, 150);
    EXPECT_EQ(m.flux_max.time.minute, 3);
    EXPECT_EQ(m.flux_min.flux, 60);
    EXPECT_EQ(m.flux_min.time.minute, 4);

    reset_markers(m); // F3: values start again, dates and times stay
    EXPECT_EQ(m.flux_max.flux, 0);
    EXPECT_EQ(m.flux_max.time.minute, 3);
    EXPECT_EQ(m.flux_min.flux, 255);
    take_reading(m, reading(0, 6)); // newest 0: the maximum keeps its old stamp with value 0
    EXPECT_EQ(m.flux_max.flux, 0);
    EXPECT_EQ(m.flux_max.time.minute, 3);
    EXPECT_EQ(m.flux_min.flux, 0);
    EXPECT_EQ(m.flux_min.time.minute, 6);
}

TEST(Markers, DrawnWithGreenStemsRedArrowheadsAndGreenLabels)
{
    memory_screen s = make_screen(640, 480);
    BITMAP *b = s.bitmap.get();
    const palette_colours &c = s.lay.colour;
    clear_to_color(b, c.black);
    flux_history history{};
    history[NEWEST_SLOT - 1] = reading(200, 1);
    history[NEWEST_SLOT] = reading(50, 2);
    extremes m = initial_extremes();
    // Nothing was offered to m before, so with 2 as the number of the newest reading the two top
    // slots are taken: 200 becomes the maximum and 50 the minimum.
    offer_new_readings(m, history, 2);
    draw_markers(b, s.lay, m);

    const int max_x = plotx(reading(200, 0), s.lay.chart_left, s.lay.chart_right, s.lay.x_scale);
    const int min_x = plotx(reading(50, 0), s.lay.chart_left, s.lay.chart_right, s.lay.x_scale);
    const int max_y = max_marker_row(s.lay);
    const int min_y = min_marker_row(s.lay);
    for (int dy = -5; dy <= 15; ++dy) {
        EXPECT_EQ(getpixel(b, max_x, max_y + dy), c.green) << dy;
        EXPECT_EQ(getpixel(b, min_x, min_y + dy), c.green) << dy;
    }
    EXPECT_EQ(getpixel(b, max_x - 3, max_y + 4), c.red) << "maximum's arrowhead left of its stem";
    EXPECT_EQ(getpixel(b, max_x + 3, max_y + 4), c.black);
    EXPECT_EQ(getpixel(b, min_x + 3, min_y + 4), c.red) << "minimum's arrowhead right of its stem";
    EXPECT_EQ(getpixel(b, min_x - 3, min_y + 4), c.black);

    // The maximum's labels are drawn once more on a bitmap of their own: 11 characters of 8 pixels
    // wide and three lines high. The value starts 32 pixels before the stem, which leaves 8 free
    // pixels after its three digits for the arrowhead.
    bitmap_ptr expected(create_bitmap(88, 24));
    clear_to_color(expected.get(), c.black);
    textout_ex(expected.get(), font, "2005-07-14", 0, 0, c.green, -1);
    textout_ex(expected.get(), font, "09:01:00:00", 0, 8, c.green, -1);
    textout_ex(expected.get(), font, "200", 88 - 32, 16, c.green, -1);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 88; ++x)
            if (y < 16 || x < 83) { // the arrowhead stands beside the value
                // ASSERT ends the test at the first wrong pixel; EXPECT could report up to 2112 of
                // them.
                ASSERT_EQ(getpixel(b, max_x - 88 + x, max_y - 16 + y), getpixel(expected.get(), x, y))
                    << x << "," << y;
            }
}

// Redraws, each after the readings that came since the one before; F3 pressed just before where asked.
struct redraw_step {
    std::vector<int> new_readings;
    // The key acts after this step's new readings have entered the history and before they are
    // offered.
    bool f3 = false;
};

// One row of the tables below: the redraws to run and the extremes expected after the last of
// them. The four numbers are compared only when drawn is true.
struct marker_case {
    const char *what;
    std::vector<redraw_step> redraws;
    bool drawn;
    int max_flux, max_number; // the reading the maximum holds, by its number (from 1)
    int min_flux, min_number;
};

std::vector<int> joined(std::vector<int> a, const std::vector<int> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Plays the redraws in order on one history and one extremes object, so that what a step leaves
// behind carries over to the next. Drawing happens once, at the end.
void check(const marker_case &c)
{
    ticked_history history;
    extremes m = initial_extremes();
    for (const redraw_step &step : c.redraws) {
        for (int flux : step.new_readings)
            history.take(flux);
        if (step.f3)
            reset_markers(m);
        // The reset has to come before this call: it is the offer after a reset that takes the
        // newest reading again, even if no new one came.
        offer_new_readings(m, history.slots, history.newest);
    }
    memory_screen s = make_screen(640, 480);
    draw_markers(s.bitmap.get(), s.lay, m);
    bool green = false;
    // Stems and labels are green, so a single green pixel is enough to know that the markers were
    // drawn.
    for (int y = 0; y < 480 && !green; ++y)
        for (int x = 0; x < 640 && !green; ++x)
            green = getpixel(s.bitmap.get(), x, y) == s.lay.colour.green;
    EXPECT_EQ(green, c.drawn) << c.what;
    if (!c.drawn)
        return;
    EXPECT_EQ(m.flux_max.flux, c.max_flux) << c.what;
    EXPECT_EQ(reading_number(m.flux_max), c.max_number) << c.what;
    EXPECT_EQ(m.flux_min.flux, c.min_flux) << c.what;
    EXPECT_EQ(reading_number(m.flux_min), c.min_number) << c.what;
}

// The first reading becomes both extremes whatever its value, although take_reading alone would
// refuse a 0 against the starting maximum of 0. In the last case the 250s are readings 2 to 100
// and the 120s fill all the slots after them, so the 250s are gone by the redraw: the maximum is
// 120, number 101, and the minimum is still reading 1.
TEST(Markers, EveryReadingSinceTheLastRedrawIsOffered)
{
    const marker_case cases[] = {
        {"no reading yet: nothing taken, nothing drawn", {{{}}}, false, 0, 0, 0, 0},
        {"a high reading out of slot 500 by the redraw", {{{100}}, {{200, 120}}}, true, 200, 2, 100, 1},
        {"a low one likewise", {{{100}}, {{20, 90, 95}}}, true, 100, 1, 20, 2},
        {"the first redraw: every reading, never a cleared slot", {{{90, 30, 60}}}, true, 90, 1, 30, 2},
        {"a first reading of 0 is the maximum too", {{{0, 0}}}, true, 0, 1, 0, 1},
        {"a first reading of 255 is the minimum too", {{{255}}}, true, 255, 1, 255, 1},
        {"more than the history holds: what it still holds",
         {{{100}}, {joined(std::vector<int>(99, 250), std::vector<int>(HISTORY_SLOTS, 120))}},
         true, 120, 101, 100, 1},
    };
    for (const marker_case &c : cases)
        check(c);
}

// After F3 the extremes start from the newest reading. In the fourth case that is the 10, number
// 2, which becomes both; then 20, 200 and 30 arrive, and 200, number 4, takes the maximum while 10
// stays the minimum. A reset before the first reading leaves nothing behind that would hide later
// ones.
TEST(Markers, ResetTakesTheNewestReadingOnly)
{
    const marker_case cases[] = {
        {"the readings before the key do not count", {{{100, 200}}, {{250, 30, 120}, true}}, true, 120, 5, 120, 5},
        {"the newest again when none came since", {{{100, 50}}, {{}, true}}, true, 50, 2, 50, 2},
        {"newest 0: the maximum keeps its old stamp at value 0", {{{200}}, {{0}, true}}, true, 0, 1, 0, 2},
        {"then the later readings, not those before the key",
         {{{250, 10}}, {{}, true}, {{20, 200, 30}}}, true, 200, 4, 10, 2},
        {"before any reading: nothing drawn", {{{}, true}}, false, 0, 0, 0, 0},
        {"before any reading: all that come after count", {{{}, true}, {{80, 40, 60}}}, true, 80, 1, 40, 2},
    };
    for (const marker_case &c : cases)
        check(c);
}

} // namespace
