#include <gtest/gtest.h>

#include "acquisition/history.h"
#include "app/main_loop.h"
#include "display/hard_copy.h"
#include "display/panel.h"
#include "display/picture_writer.h"
#include "display/status_fields.h"
#include "display_fixture.h"
#include "file_fixture.h"
#include "sample/sample_feed.h"
#include "sample_fixture.h"

namespace {

constexpr int KEYPAD_PLUS = (KEY_PLUS_PAD << 8) | '+';
// No colour of the panel's: what a redraw of the chart leaves nowhere.
constexpr int SCRIBBLE = 200;
const status_field &FLUX_FIELD = status_fields[1];
const status_field &LOG_FIELD = status_fields[2];

// A station on a memory screen, its history fed as the tick feeds it.
struct fed_station {
    memory_screen memory = make_screen(640, 480);
    sample_history history;
    flux_log log;
    sample_feed feed;
    station st;

    fed_station()
    {
        feed.subscribe(history.subscriber());
        feed.subscribe(log.subscriber());
        st.target = memory.bitmap.get();
        st.lay = memory.lay;
        st.history = &history;
        st.log = &log;
    }

    void hand(int flux) { feed.hand_sample(make_sample(2026, 1, 2, 3, 4, 5, 6, flux), 0); }

    // A pass, and whether it redrew the chart over a pixel scribbled into it before.
    bool pass_redraws_chart(int key)
    {
        const int x = (st.lay.chart_left + st.lay.chart_right) / 2 + 1;
        const int y = (st.lay.chart_top + st.lay.chart_bottom) / 2 + 1;
        putpixel(st.target, x, y, SCRIBBLE);
        run_pass(st, key);
        return getpixel(st.target, x, y) != SCRIBBLE;
    }

    // Whether a field of three characters shows what it would for these values.
    bool field_shows(const status_field &field, const status_values &values) const
    {
        const memory_screen expected = make_screen(640, 480);
        draw_status_fields(expected.bitmap.get(), expected.lay, values);
        const int left = st.lay.*field.column;
        const int top = row_y(st.lay, field.row);
        for (int y = top; y < top + st.lay.text_h; ++y)
            for (int x = left; x < left + text_length(font, "XXX"); ++x)
                if (getpixel(st.target, x, y) != getpixel(expected.bitmap.get(), x, y))
                    return false;
        return true;
    }
};

TEST(MainLoop, ThePassRedrawsTheChartWhenASampleOrAKeyCame)
{
    struct {
        const char *what;
        int samples;
        int key;
        bool redraws;
    } const steps[] = {
        {"the first pass: the chart's background and grid before any reading", 0, 0, true},
        {"nothing yet", 0, 0, false},
        {"a sample", 1, 0, true},
        {"nothing since it was drawn", 0, 0, false},
        {"a key", 0, KEYPAD_PLUS, true},
        {"two samples", 2, 0, true},
        {"a sample and a key", 1, KEYPAD_PLUS, true},
        {"nothing again", 0, 0, false},
    };
    fed_station fed;
    for (const auto &step : steps) {
        for (int n = 0; n < step.samples; ++n)
            fed.hand(100);
        EXPECT_EQ(fed.pass_redraws_chart(step.key), step.redraws) << step.what;
    }
}

TEST(MainLoop, TheFluxFieldShowsAPauseUntilReadingsReturn)
{
    struct {
        const char *what;
        int flux; // -1: a tick without a reading
        bool missing;
    } const steps[] = {
        {"a reading", 9, false},
        {"none", -1, true},
        {"still none", -1, true},
        {"one again", 10, false},
    };
    fed_station fed;
    int last_flux = 0;
    for (const auto &step : steps) {
        if (step.flux < 0) {
            fed.feed.hand_missing_reading();
        } else {
            fed.hand(step.flux);
            last_flux = step.flux;
        }
        run_pass(fed.st, 0);
        status_values shown{make_sample(2026, 1, 2, 3, 4, 5, 6, last_flux), false, FIRST_VERTICAL_ZOOM, 500};
        shown.reading_missing = step.missing;
        EXPECT_TRUE(fed.field_shows(FLUX_FIELD, shown)) << step.what;
    }
}

// F1 and F3 act on the station's own log, and the log's field shows its state.
TEST(MainLoop, TheKeysAndTheLogFieldUseTheStationsLog)
{
    temp_dir dir;
    fed_station fed;
    fed.st.log_file_name = dir.file("flux.log");
    struct {
        const char *what;
        int key;
        bool on;
    } const steps[] = {
        {"no log yet", 0, false},
        {"F1 opens it", KEY_F1 << 8, true},
        {"F3 separates in it", KEY_F3 << 8, true},
        {"F1 closes it", KEY_F1 << 8, false},
    };
    for (const auto &step : steps) {
        run_pass(fed.st, step.key);
        EXPECT_EQ(fed.log.logging_on(), step.on) << step.what;
        EXPECT_TRUE(fed.field_shows(LOG_FIELD, {{}, step.on, FIRST_VERTICAL_ZOOM, 500})) << step.what;
    }
    ASSERT_TRUE(fed.log.flush(std::chrono::seconds(20)));
    EXPECT_EQ(read_file(dir.file("flux.log")), "-----------\n");
}

// Before the first reading the panel has its chart, grid and all, only without a trace or markers.
TEST(MainLoop, TheFirstPassDrawsTheChartBeforeAnyReading)
{
    fed_station fed;
    draw_static_panel(fed.st.target, fed.st.lay);
    run_pass(fed.st, 0);
    const memory_screen expected = make_screen(640, 480);
    draw_static_panel(expected.bitmap.get(), expected.lay);
    draw_status_fields(expected.bitmap.get(), expected.lay, {{}, false, fed.st.vertical_zoom, 500});
    draw_strip_chart(expected.bitmap.get(), expected.lay, fed.st.vertical_zoom, fed.st.chart_copy, 0);
    int differing = 0;
    for (int y = expected.lay.chart_top; y <= expected.lay.chart_bottom; ++y)
        for (int x = 0; x < expected.lay.screen_w; ++x)
            differing += getpixel(fed.st.target, x, y) != getpixel(expected.bitmap.get(), x, y);
    EXPECT_EQ(differing, 0);
}

// The F2 picture (and so every copy of the screen) shows the frame the passes left, which is the
// panel, the fields, the chart and the markers drawn straight onto the screen, pixel for pixel.
TEST(MainLoop, TheHardCopyShowsTheFrameAsDrawnStraightOntoTheScreen)
{
    temp_dir dir;
    working_dir here(dir.path());
    fed_station fed;
    draw_static_panel(fed.st.target, fed.st.lay);
    for (int n = 0; n < 300; ++n)
        fed.hand(n * 7 % 256);
    run_pass(fed.st, 0);

    const memory_screen expected = make_screen(640, 480);
    BITMAP *frame = expected.bitmap.get();
    const station &st = fed.st;
    draw_static_panel(frame, st.lay);
    draw_status_fields(frame, st.lay, {st.chart_copy[NEWEST_SLOT], false, st.vertical_zoom, 500});
    draw_strip_chart(frame, st.lay, st.vertical_zoom, st.chart_copy, slots_with_readings(st.chart_sequence));
    draw_markers(frame, st.lay, st.markers);

    run_pass(fed.st, KEY_F2 << 8); // copies the screen as the previous pass left it
    ASSERT_TRUE(wait_for_pictures(std::chrono::minutes(1)));
    const bitmap_ptr picture(load_bitmap(HARD_COPY_FILE, nullptr));
    ASSERT_TRUE(picture);
    int differing = 0;
    for (int y = 0; y < frame->h; ++y)
        for (int x = 0; x < frame->w; ++x)
            differing += getpixel(picture.get(), x, y) != getpixel(frame, x, y);
    EXPECT_EQ(differing, 0);
}

} // namespace
