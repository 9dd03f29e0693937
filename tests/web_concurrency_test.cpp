// The web view against the real tick and a main loop's passes, with clients on every route that
// crosses threads: the samples' ring, the pauses, the facts' buffer, the streams and the screen's copies.
#include <gtest/gtest.h>

#include <allegro.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "acquisition/converter_port.h"
#include "acquisition/sampling.h"
#include "file_fixture.h"
#include "tick_fixture.h"
#include "web/web_view.h"
#include "web_client.h"

namespace {

using namespace std::chrono_literals;

void no_pass() {}

// Counts its readings, and gives none at every hundredth tick: the feed's pauses cross to the hub
// between the samples.
class pausing_source : public converter_source {
public:
    int read() override { return ++reads_ % 100 == 0 ? NO_READING : readings_++ & 0xFF; }

private:
    int reads_ = 0;
    int readings_ = 0;
};

std::uint64_t samples_in(const std::vector<recording_subscriber::handed> &taken)
{
    return static_cast<std::uint64_t>(
        std::count_if(taken.begin(), taken.end(), [](const recording_subscriber::handed &h) { return h.sequence > 0; }));
}

TEST(Concurrency, WebViewTakesTicksAndPassesWhileClientsRead)
{
    constexpr std::uint64_t TICKS = 3000;
    // With TZ unset the C library reloads the zone on every mktime, under a lock of its own that
    // the race detector cannot see; the station runs with TZ set.
    setenv("TZ", "UTC", 1);
    tzset();
    static const bool library = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    ASSERT_TRUE(library);
    set_color_depth(8);
    temp_dir logs;
    web_view_settings settings;
    settings.log_name = logs.file("flux.log");
    settings.source = "counting";
    settings.wake_station = no_pass;
    web_view view(settings);
    ASSERT_EQ(view.start(), "");
    fed_tick fed{view.subscriber()};
    use_converter_source(std::make_unique<pausing_source>());

    std::atomic<bool> ticking{true};
    event_reader stream(view.port());
    ASSERT_TRUE(stream.read_until([](const stream_event &e) { return e.name == "status"; }));
    std::thread tick([&] {
        for (std::uint64_t n = 0; n < TICKS; ++n) {
            acquire_solar_flux();
            std::this_thread::sleep_for(200us);
        }
        use_converter_source(nullptr); // the run ends in a pause
        acquire_solar_flux();
        ticking = false;
    });
    std::thread screens([&] {
        while (ticking) {
            get(view.port(), "/screen.png");
            get(view.port(), "/readings.json?since=1");
        }
    });
    std::unique_ptr<BITMAP, void (*)(BITMAP *)> panel(create_bitmap(320, 200), destroy_bitmap);
    station_facts facts;
    for (int pass = 0; ticking; ++pass) {
        facts.interval_ms = 100 + pass % 2;
        view.pass_shown(panel.get(), 320, 200, facts);
        std::this_thread::sleep_for(1ms);
    }
    tick.join();
    screens.join();
    const std::string last = std::to_string(samples_in(fed.recorder.taken()));
    ASSERT_TRUE(stream.read_until([&](const stream_event &e) { return e.name.empty() && e.id == last; }, 120s));
    ASSERT_TRUE(stream.read_until([](const stream_event &e) { return e.name == "pause"; }, 120s))
        << "the last pause never reached the stream";
    std::uint64_t expected = 1;
    for (const stream_event &event : stream.events) {
        if (!event.name.empty())
            continue;
        ASSERT_EQ(event.id, std::to_string(expected)) << "a reading missing or twice";
        ++expected;
    }
    view.stop();
}

} // namespace
