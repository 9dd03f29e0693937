/*
 * Checks the text the web view sends out: times with their zone offset, readings and extremes as
 * JSON, the framing of events and the escaping of foreign text. Strings are compared whole, so the
 * order of JSON fields and the number of decimals are held fixed too. Local time comes from the
 * process's TZ, which a zone object replaces for its scope, while utc builds instants that do not
 * depend on it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "sample_fixture.h"
#include "logs/calendar.h"
#include "web/event_text.h"
#include "sample/stamp_text.h"

namespace {

// The zone for the test's lifetime; the tests run on one thread.
class zone {
public:
    // The old value is copied, since the text getenv points to may change with the setenv below.
    explicit zone(const char *name) : before_(std::getenv("TZ") ? std::getenv("TZ") : "")
    {
        // The 1 replaces a TZ already set; tzset then makes the C library read it again.
        setenv("TZ", name, 1);
        tzset();
    }
    ~zone()
    {
        setenv("TZ", before_.c_str(), 1);
        tzset();
    }

private:
    std::string before_;
};

// timegm reads the fields as UTC whatever TZ says, so a table of instants can be built before its
// zone is set. tm counts years from 1900 and months from 0: December 2026 is 126 and 11.
std::time_t utc(int year, int month, int day, int hour, int minute)
{
    std::tm calendar{};
    calendar.tm_year = year - 1900;
    calendar.tm_mon = month - 1;
    calendar.tm_mday = day;
    calendar.tm_hour = hour;
    calendar.tm_min = minute;
    return timegm(&calendar);
}

// The samples carry local clock time and now is the true instant; together they fix the offset. In
// a POSIX zone the sign counts westwards, so IST-5:30 prints +05:30. The two October rows have the
// same sample: 00:30 UTC is 02:30 at +02:00, and 01:30 UTC is 02:30 at +01:00.
TEST(WebText, ReadingTimesCarryTheZoneOffsetInForceWhenTaken)
{
    struct {
        const char *zone;
        flux_sample sample;
        std::time_t now; // when the reading is taken into the stream
        const char *time;
    } const cases[] = {
        {"UTC", make_sample(2026, 12, 23, 10, 15, 3, 27, 131), utc(2026, 12, 23, 10, 15), "2026-12-23T10:15:03.27+00:00"},
        {"IST-5:30", make_sample(2026, 12, 23, 15, 45, 3, 27, 131), utc(2026, 12, 23, 10, 15),
         "2026-12-23T15:45:03.27+05:30"},
        {"<-03>3", make_sample(2026, 1, 1, 0, 0, 0, 0, 7), utc(2026, 1, 1, 3, 0), "2026-01-01T00:00:00.00-03:00"},
        {"Europe/Berlin", make_sample(2026, 7, 14, 9, 5, 3, 27, 131), utc(2026, 7, 14, 7, 5),
         "2026-07-14T09:05:03.27+02:00"},
        {"Europe/Berlin", make_sample(2026, 1, 14, 9, 5, 3, 27, 131), utc(2026, 1, 14, 8, 5),
         "2026-01-14T09:05:03.27+01:00"},
        // The end of summer time repeats 02:00-03:00: the instant nearer to the stream's now.
        {"Europe/Berlin", make_sample(2026, 10, 25, 2, 30, 0, 0, 1), utc(2026, 10, 25, 0, 30),
         "2026-10-25T02:30:00.00+02:00"},
        {"Europe/Berlin", make_sample(2026, 10, 25, 2, 30, 0, 0, 1), utc(2026, 10, 25, 1, 30),
         "2026-10-25T02:30:00.00+01:00"},
        // A time the start of summer time skips: the clock had not yet been put forward.
        {"Europe/Berlin", make_sample(2026, 3, 29, 2, 30, 0, 0, 1), utc(2026, 3, 29, 1, 30),
         "2026-03-29T02:30:00.00+01:00"},
        {"UTC", make_sample(2016, 12, 31, 23, 59, 60, 50, 1), utc(2017, 1, 1, 0, 0), "2016-12-31T23:59:60.50+00:00"},
    };
    for (const auto &c : cases) {
        const zone in(c.zone);
        EXPECT_EQ(iso_time(c.sample, zone_offset_of(c.sample, c.now)), c.time) << c.zone;
    }
}

TEST(WebText, ALiveReadingTakesTheOffsetOfItsOwnInstant)
{
    // The end of summer time in Berlin shows 02:30 twice; the second the tick stamped in tells
    // which, whatever the time the hub gets to it.
    struct {
        std::time_t stamped;
        // Seconds east of UTC: 7200 is +02:00. The two March rows sit either side of the change at
        // 01:00 UTC.
        int offset;
    } const cases[] = {
        {utc(2026, 10, 25, 0, 30), 7200},
        {utc(2026, 10, 25, 1, 30), 3600},
        {utc(2026, 3, 29, 0, 59), 3600},
        {utc(2026, 3, 29, 1, 0), 7200},
    };
    const zone in("Europe/Berlin");
    for (const auto &c : cases)
        EXPECT_EQ(zone_offset_at(c.stamped), c.offset) << c.stamped;
}

TEST(WebText, EventsAreFramedForServerSentEvents)
{
    const flux_sample sample = make_sample(2026, 12, 23, 10, 15, 3, 27, 131);
    const std::string json = reading_json(sample, 1234, 0);
    EXPECT_EQ(json, "{\"seq\":1234,\"time\":\"2026-12-23T10:15:03.27+00:00\",\"flux\":131}");
    // The copy keeps the flux of 131 but holds 526 on a scale up to 1023, which adds the adu
    // field.
    flux_sample ten_bits = sample;
    ten_bits.full = 526;
    ten_bits.full_scale = 1023;
    EXPECT_EQ(reading_json(ten_bits, 1234, 0), "{\"seq\":1234,\"time\":\"2026-12-23T10:15:03.27+00:00\",\"flux\":131,\"adu\":526}");
    EXPECT_EQ(reading_json(sample, 1234, 0, 87.46), "{\"seq\":1234,\"time\":\"2026-12-23T10:15:03.27+00:00\",\"flux\":131,\"sfu\":87.5}");
    // The blank line ends an event in the stream; without it a browser would go on waiting for
    // more fields.
    EXPECT_EQ(reading_event(1234, json), "id: 1234\ndata: " + json + "\n\n");
    EXPECT_EQ(named_event("log", "{\"state\":\"ERR\"}"), "event: log\ndata: {\"state\":\"ERR\"}\n\n");
}

// JSON text leaves angle brackets and apostrophes alone, HTML text leaves backslashes and control
// characters alone, so neither escape can stand in for the other.
TEST(WebText, TextFromOutsideIsEscaped)
{
    struct {
        const char *text;
        const char *json;
        const char *html;
    } const cases[] = {
        {"plain", "\"plain\"", "plain"},
        {"a \"quote\" and \\", "\"a \\\"quote\\\" and \\\\\"", "a &quot;quote&quot; and \\"},
        {"line\nend\x01", "\"line\\u000aend\\u0001\"", "line\nend\x01"},
        {"<script>alert('x')</script>&", "\"<script>alert('x')</script>&\"",
         "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(json_string(c.text), c.json);
        EXPECT_EQ(html_escape(c.text), c.html);
    }
}

// A calibration of the day before (sky 10, sun 110 = 100 sfu) makes each reading its flux less 10.
station_description calibrated_station()
{
    station_description station;
    station.calibrations.push_back({day_of(make_sample(2026, 12, 22, 12, 0, 0, 0, 0)), 10, 110, 100});
    return station;
}

TEST(WebText, ExtremesAreNullBeforeTheFirstReading)
{
    const zone in("UTC");
    station_facts facts;
    EXPECT_EQ(extremes_json(facts, 0, station_description{}), "null");
    facts.has_extremes = true;
    facts.highest = make_sample(2026, 12, 23, 10, 0, 0, 0, 200);
    facts.lowest = make_sample(2026, 12, 23, 9, 0, 0, 50, 3);
    EXPECT_EQ(extremes_json(facts, utc(2026, 12, 23, 10, 0), station_description{}),
              "{\"highest\":{\"time\":\"2026-12-23T10:00:00.00+00:00\",\"flux\":200,\"sfu\":null},"
              "\"lowest\":{\"time\":\"2026-12-23T09:00:00.50+00:00\",\"flux\":3,\"sfu\":null}}");
    // 200 less 10 is 190.0, and 3 less 10 is -7.0: a reading below the sky level stays negative
    // instead of being cut at zero.
    EXPECT_EQ(extremes_json(facts, utc(2026, 12, 23, 10, 0), calibrated_station()),
              "{\"highest\":{\"time\":\"2026-12-23T10:00:00.00+00:00\",\"flux\":200,\"sfu\":190.0},"
              "\"lowest\":{\"time\":\"2026-12-23T09:00:00.50+00:00\",\"flux\":3,\"sfu\":-7.0}}");
    EXPECT_STREQ(log_state_word(log_state::failing), "ERR");
}

// Before the first calibration there is no flux in sfu; from its day on, the board's own value is scaled.
TEST(WebText, ReadingsAreInSolarFluxUnitsFromTheCalibrationsDay)
{
    const station_description station = calibrated_station();
    EXPECT_FALSE(sample_sfu(station, make_sample(2026, 12, 21, 23, 59, 59, 99, 131)));
    // The calibration is stamped at noon but counts for its whole day, so midnight is already
    // covered: 131 - 10 = 121.
    EXPECT_DOUBLE_EQ(sample_sfu(station, make_sample(2026, 12, 22, 0, 0, 0, 0, 131)).value_or(0), 121);
    flux_sample ten_bits = make_sample(2026, 12, 23, 10, 0, 0, 0, 131);
    ten_bits.full = 526;
    ten_bits.full_scale = 1023;
    // 526 - 10 = 516; scaling the flux of 131 would give 121.
    EXPECT_DOUBLE_EQ(sample_sfu(station, ten_bits).value_or(0), 516);
    EXPECT_EQ(sfu_json(std::nullopt), "null");
}

} // namespace
