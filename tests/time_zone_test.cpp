/*
 * Checks how instants and local log times are placed in a time zone, above all where summer time
 * begins or ends. The zone is process-wide state in TZ, so each test first creates a guard that
 * puts the old value back on leaving. Cases run from tables, and the clock test feeds times in
 * order because its answers depend on those before.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "logs/calendar.h"
#include "logs/time_zone.h"
#include "sample/stamp_text.h"

namespace {

// The zone of the process, given back afterwards.
class zone_for_test {
public:
    zone_for_test()
    {
        if (const char *zone = std::getenv("TZ"))
            saved_ = zone;
    }
    ~zone_for_test()
    {
        // Nothing was saved if TZ was unset; setting it to an empty string instead would leave a
        // variable that was not there before.
        if (saved_.empty())
            unsetenv("TZ");
        else
            setenv("TZ", saved_.c_str(), 1);
        // The C library keeps the zone it last read, so it must read TZ again after the change.
        tzset();
    }

private:
    std::string saved_;
};

// A burst's times and a reading's, as the alerts, vantor-events and the publisher write them.
TEST(TimeZone, AnInstantInCentisecondsGetsTheOffsetInForceAtIt)
{
    zone_for_test restore;
    struct {
        const char *zone;
        std::int64_t centiseconds;
        const char *text;
    } const cases[] = {
        {"UTC", 179819370327, "2026-12-25T10:15:03.27+00:00"},
        {"Europe/Berlin", 179819370327, "2026-12-25T11:15:03.27+01:00"},
        {"Europe/Berlin", 178401270327, "2026-07-14T09:05:03.27+02:00"},
        // The hour that the end of summer time repeats, once in each offset.
        {"Europe/Berlin", 179288820005, "2026-10-25T02:30:00.05+02:00"},
        {"Europe/Berlin", 179289180005, "2026-10-25T02:30:00.05+01:00"},
        {"<-0330>3:30", 179819370300, "2026-12-25T06:45:03.00-03:30"},
    };
    for (const auto &c : cases) {
        setenv("TZ", c.zone, 1);
        tzset();
        // 179819370327 is 1798193703 seconds and 27 hundredths, hence the .27. The two Berlin
        // instants in October are 360000 apart, one hour, and so share their wall time.
        EXPECT_EQ(iso_time_of_centiseconds(c.centiseconds), c.text) << c.zone;
    }
}

TEST(TimeZone, NamesFromTheOptionOrTZAndUnknownOnesRefused)
{
    zone_for_test restore;
    setenv("TZ", ":UTC", 1);
    struct {
        const char *chosen;
        const char *name;
        const char *refusal;
    } const cases[] = {
        {"", "UTC", ""},
        {"Europe/Berlin", "Europe/Berlin", ""},
        {"Etc/UTC", "UTC", ""},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "CET-1CEST,M3.5.0,M10.5.0/3", ""},
        {"Europe/Bogus", "", "the time zone Europe/Bogus (--zone) is not known"},
        {"../../etc/passwd", "", "is not known"},
    };
    for (const auto &c : cases) {
        std::string name;
        const std::string wrong = use_time_zone(c.chosen, name);
        // An empty refusal marks a choice that must be accepted; otherwise the text need only
        // occur somewhere in the message.
        if (*c.refusal) {
            EXPECT_NE(wrong.find(c.refusal), std::string::npos) << wrong;
        } else {
            EXPECT_EQ(wrong, "");
            EXPECT_EQ(name, c.name);
        }
    }
    setenv("TZ", "Mars/Olympus", 1);
    std::string name;
    EXPECT_NE(use_time_zone("", name).find("Mars/Olympus (from TZ) is not known"), std::string::npos);
}

std::int32_t at(int hour, int minute)
{
    // Hundredths of a second since midnight: 02:30 is 150 minutes, or 900000.
    return (hour * 60 + minute) * 6000;
}

TEST(TimeZone, TheRepeatedHourOfTheChangeFromSummerTimeGoesOnInTime)
{
    zone_for_test restore;
    std::string name;
    ASSERT_EQ(use_time_zone("Europe/Berlin", name), "");
    int day = 0;
    ASSERT_TRUE(parse_date("2026-10-25", day));
    local_clock clock;
    // 02:00 to 03:00 comes twice: in summer time (+2 h), then in standard time (+1 h).
    const std::int32_t times[] = {at(1, 59), at(2, 30), at(2, 59), at(2, 0), at(2, 30), at(3, 0)};
    const int offsets[] = {7200, 7200, 7200, 3600, 3600, 3600};
    std::int64_t previous = INT64_MIN;
    for (std::size_t i = 0; i < std::size(times); ++i) {
        // One clock takes all the times: 02:30 is passed twice and must give two offsets, which
        // only the step back from 02:59 to 02:00 can tell apart.
        const instant now = clock.at(day, times[i]);
        EXPECT_EQ(now.offset, offsets[i]) << i;
        // 02:59 at +2 h is 00:59 UTC and the following 02:00 at +1 h is 01:00 UTC, so time still
        // advances.
        EXPECT_GT(now.hundredths, previous) << i;
        previous = now.hundredths;
    }
    // 02:30 on the day summer time begins does not exist; the clock was not yet put forward.
    ASSERT_TRUE(parse_date("2026-03-29", day));
    // A new clock, so that the October times have no part in these answers.
    local_clock spring;
    EXPECT_EQ(spring.at(day, at(2, 30)).offset, 3600);
    EXPECT_EQ(spring.at(day, at(3, 30)).offset, 7200);
    // 03:30 at +2 h is 01:30 UTC, 3600 + 1800 seconds into the day.
    EXPECT_EQ(spring.at(day, at(3, 30)).hundredths, (static_cast<std::int64_t>(day) * 86400 + 3600 + 1800) * 100);
}

} // namespace
