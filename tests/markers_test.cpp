#include <gtest/gtest.h>

#include "display/markers.h"
#include "display/strip_chart.h"
#include "display_fixture.h"
#include "sample_fixture.h"

namespace {

flux_sample reading(int flux, int minute)
{
    return make_sample(2005, 7, 14, 9, minute, 0, 0, flux);
}

TEST(Markers, RowsAreFourAndEightTextHeightsAboveTheBottom)
{
    const layout small = init_layout(320, 200);
    EXPECT_EQ(max_marker_row(small), 166);
    EXPECT_EQ(min_marker_row(small), 134);
    const layout large = init_layout(1024, 768);
    EXPECT_EQ(max_marker_row(large), 734);
    EXPECT_EQ(min_marker_row(large), 702);
}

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

TEST(Markers, ExtremesKeepTheFirstReadingOfTheirValue)
{
    extremes m = initial_extremes();
    EXPECT_EQ(m.flux_max.flux, 0);
    EXPECT_EQ(m.flux_min.flux, 255);

    take_newest(m, flux_sample{}); // a redraw before the first sample: the cleared slot
    EXPECT_EQ(m.flux_max.flux, 0);
    EXPECT_EQ(m.flux_min.flux, 0);

    m = initial_extremes();
    take_newest(m, reading(100, 1));
    take_newest(m, reading(100, 2)); // equal: not replaced
    take_newest(m, reading(150, 3));
    take_newest(m, reading(60, 4));
    take_newest(m, reading(150, 5));
    EXPECT_EQ(m.flux_max.flux, 150);
    EXPECT_EQ(m.flux_max.time.minute, 3);
    EXPECT_EQ(m.flux_min.flux, 60);
    EXPECT_EQ(m.flux_min.time.minute, 4);

    reset_markers(m); // F3: values start again, dates and times stay
    EXPECT_EQ(m.flux_max.flux, 0);
    EXPECT_EQ(m.flux_max.time.minute, 3);
    EXPECT_EQ(m.flux_min.flux, 255);
    take_newest(m, reading(0, 6)); // newest 0: the maximum keeps its old stamp with value 0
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
    extremes m = initial_extremes();
    take_newest(m, reading(200, 1));
    draw_markers(b, s.lay, m, reading(50, 2));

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

    bitmap_ptr expected(create_bitmap(88, 24));
    clear_to_color(expected.get(), c.black);
    textout_ex(expected.get(), font, "2005-07-14", 0, 0, c.green, -1);
    textout_ex(expected.get(), font, "09:01:00:00", 0, 8, c.green, -1);
    textout_ex(expected.get(), font, "200", 88 - 32, 16, c.green, -1);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 88; ++x)
            if (y < 16 || x < 83) { // the arrowhead stands beside the value
                ASSERT_EQ(getpixel(b, max_x - 88 + x, max_y - 16 + y), getpixel(expected.get(), x, y))
                    << x << "," << y;
            }
}

} // namespace
