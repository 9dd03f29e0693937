/*
 * Checks the status fields twice over: first the bare strings that the five formatters yield, then
 * the pixels that draw_status_fields puts on an in-memory screen. The second test builds its
 * expected picture by hand on an equal grey screen and compares the two pixel by pixel, which pins
 * position, text and colour together.
 */
#include <gtest/gtest.h>

#include <string>

#include "display/status_fields.h"
#include "display_fixture.h"
#include "sample_fixture.h"

namespace {

std::string field_text(int field, const status_values &values)
{
    char text[STATUS_TEXT_SIZE];
    status_fields[field].format(values, text);
    return text;
}

TEST(StatusFields, TextsAndWidths)
{
    // Padding is part of what is expected: flux fills 3 columns, the log state 3 ("ON " ends in a
    // blank), zoom and interval 5, which 64000 just fills.
    struct {
        status_values values;
        const char *date_time;
        const char *flux;
        const char *log;
        const char *zoom;
        const char *interval;
    } const cases[] = {
        {{flux_sample{}, false, 2, 500}, "0000-00-00 00:00:00:00", "  0", "OFF", "    2", "  500"},
        {{make_sample(1999, 12, 31, 23, 59, 58, 7, 7), true, 1, 100}, "1999-12-31 23:59:58:07", "  7", "ON ", "    1",
         "  100"},
        {{make_sample(2026, 1, 2, 3, 4, 5, 6, 255), true, 10, 64000}, "2026-01-02 03:04:05:06", "255", "ON ", "   10",
         "64000"},
        // A silent board: the last sample's stamp stays, its value gives way to the same width of dashes.
        {{make_sample(2026, 1, 2, 3, 4, 5, 6, 9), false, 2, 500, true}, "2026-01-02 03:04:05:06", "---", "OFF",
         "    2", "  500"},
        {{make_sample(2026, 1, 2, 3, 4, 5, 6, 9), true, 2, 500, false, true}, "2026-01-02 03:04:05:06", "  9", "ERR",
         "    2", "  500"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(field_text(0, c.values), c.date_time);
        EXPECT_EQ(field_text(1, c.values), c.flux);
        EXPECT_EQ(field_text(2, c.values), c.log);
        EXPECT_EQ(field_text(3, c.values), c.zoom);
        EXPECT_EQ(field_text(4, c.values), c.interval);
    }
}

TEST(StatusFields, DrawnRedOnBlackBesideTheirLabels)
{
    for (int width : {320, 640}) {
        memory_screen s = make_screen(width, width == 320 ? 200 : 480);
        const palette_colours &c = s.lay.colour;
        clear_to_color(s.bitmap.get(), c.grey);
        const status_values values{make_sample(2005, 7, 14, 9, 5, 3, 27, 131), false, 2, 500};
        draw_status_fields(s.bitmap.get(), s.lay, values);

        memory_screen e = make_screen(s.lay.screen_w, s.lay.screen_h);
        BITMAP *b = e.bitmap.get();
        clear_to_color(b, c.grey);
        textout_ex(b, font, "2005-07-14 09:05:03:27", 104, 16, c.red, c.black);
        textout_ex(b, font, "131", 104, 24, c.red, c.black);
        textout_ex(b, font, "OFF", 104, 32, c.red, c.black);
        textout_ex(b, font, "  500", 272, 32, c.red, c.black);
        textout_ex(b, font, "    2", 272, 40, c.red, c.black);
        // Rows 0 to 55 hold every text drawn above, the last of them on rows 40 to 47. ASSERT ends
        // the test at the first wrong pixel instead of reporting thousands.
        for (int y = 0; y < 56; ++y)
            for (int x = 0; x < s.lay.screen_w; ++x)
                ASSERT_EQ(getpixel(s.bitmap.get(), x, y), getpixel(b, x, y)) << width << ": " << x << "," << y;
        // Whole cells are painted, so a shorter text never leaves pieces of the longer one.
        EXPECT_EQ(getpixel(s.bitmap.get(), 279, 16 + 7), c.black);
        // The stamp has 22 characters of 8 pixels, so 104 + 176 = 280 is the first column beyond
        // its cells.
        EXPECT_EQ(getpixel(s.bitmap.get(), 280, 16 + 7), c.grey);
        // Five characters from column 272 end before 272 + 40 = 312.
        EXPECT_EQ(getpixel(s.bitmap.get(), 311, 40), c.black);
        EXPECT_EQ(getpixel(s.bitmap.get(), 312, 40), c.grey);
    }
}

} // namespace
