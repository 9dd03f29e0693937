/*
 * Checks the way from a day's readings to solar flux. Days with a known sky, sun and transit are
 * simulated, the levels are found in them, and a calibration made from those levels has to give
 * back the known flux at other moments, for a linear and for a log detector. Further tests cover
 * the refusals, when the passage lies too far from the computed transit or the sky was not
 * observed, and the notice that the latest calibration is too old.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "bursts/simulated_day.h"
#include "station/calibration.h"
#include "station/sun_position.h"

namespace {

const station_site ZURICH{47.37, 8.55, 410};
// Seconds since 1970 and a whole number of days, 20625 × 86400. The simulated recipes leave their
// midnight at its default, which has to be this same day for their readings to fall in the range
// searched.
constexpr double MIDNIGHT = 1782000000.0; // 2026-06-21 00:00 UT
// The figure itself is free: it goes into the calibration and into the expected flux alike.
constexpr double FLUX_AT_TRANSIT = 280.0;

double transit_of_day(const station_site &site)
{
    // The transit is optional and taken unchecked, so the site and day must have one.
    return *sun_between(site, MIDNIGHT, MIDNIGHT + 86400).transit;
}

std::vector<timed_reading> timed(const simulated_day &day)
{
    std::vector<timed_reading> readings;
    // Centiseconds become seconds, 150 to 1.5, the unit of the sun's computed times.
    for (const reading &r : day.readings)
        readings.push_back({static_cast<double>(r.centiseconds) / 100.0, static_cast<double>(r.flux)});
    return readings;
}

// The levels found in the day and the known flux at the transit give back the flux of the quiet
// sun at other moments, where the sun's share of the reading is known.
TEST(Calibration, ALinearDetectorsDayRoundTrips)
{
    day_recipe recipe;
    recipe.transit_seconds = transit_of_day(ZURICH) - MIDNIGHT;
    recipe.sky = 40;
    recipe.transit_height = 100;
    // The transit is near 11:28 UT, so both bursts lie more than three hours from it, where the
    // sky's level is taken. Two of the spikes below fall within a minute of the transit instead,
    // so neither level may be a plain mean or maximum.
    recipe.bursts = {impulsive_burst(16 * 3600.0, 80, 20, 120), gradual_burst(5 * 3600.0, 30, 300, 900)};
    recipe.spikes = {{recipe.transit_seconds + 30, 90}, {recipe.transit_seconds - 60, -60}, {2 * 3600.0, 200}};
    const simulated_day day = simulate_day(recipe);

    day_levels levels;
    // An empty string means that the levels were found; otherwise it holds the reason.
    ASSERT_EQ(find_day_levels(timed(day), ZURICH, MIDNIGHT, MIDNIGHT + 86400, {}, levels), "");
    EXPECT_NEAR(levels.transit, MIDNIGHT + recipe.transit_seconds, 1);
    EXPECT_NEAR(levels.sun_middle, levels.transit, 60) << "the passage's peak";
    EXPECT_NEAR(levels.sky, 40, 0.5);
    EXPECT_NEAR(levels.sun, 140, 1.0);
    EXPECT_NEAR(levels.noise, recipe.noise, 0.2);
    EXPECT_GE(levels.sun_readings, 100u);

    const station_description station;
    const station_calibration calibration{0, levels.sky, levels.sun, FLUX_AT_TRANSIT};
    for (const double hours : {-2.0, -1.0, -0.25, 0.5, 1.5}) {
        // One width from the transit the share is exp(-1), about 0.37: the reading is 40 + 37 = 77
        // and the flux 280 × 0.37, about 103.
        const double share = std::exp(-std::pow(hours * 3600 / recipe.transit_width_seconds, 2));
        const double adu = recipe.sky + recipe.transit_height * share;
        // The tolerance is 2 % of the expected flux, not of the flux at the transit, so the weak
        // moments are held as tightly as the strong ones.
        EXPECT_NEAR(flux_sfu(station, calibration, adu), FLUX_AT_TRANSIT * share, 0.02 * FLUX_AT_TRANSIT * share)
            << hours << " h from the transit";
    }
    EXPECT_DOUBLE_EQ(flux_sfu(station, calibration, levels.sky), 0.0);
}

// A log detector reads decibels: 0.1 dB a step, the sun at the transit 10 dB over the sky.
TEST(Calibration, ALogDetectorsDayRoundTrips)
{
    const double db_per_adu = 0.1, sky_adu = 300, transit = transit_of_day(ZURICH), width = 5400;
    // The sky counts as 1 and the sun adds 9 at its transit: ten times the sky's power, which is
    // 10 dB or 100 steps of 0.1 dB, so a reading of 400.
    const auto power_over_sky = [&](double instant) { return 1 + 9 * std::exp(-std::pow((instant - transit) / width, 2)); };
    const auto adu_of = [&](double power) { return sky_adu + 10 * std::log10(power) / db_per_adu; };
    // A fixed seed gives the same noise on every run.
    std::mt19937_64 engine(7);
    std::normal_distribution<double> noise(0, 1.5);
    std::vector<timed_reading> readings;
    for (double t = MIDNIGHT; t < MIDNIGHT + 86400; t += 2)
        readings.push_back({t, std::round(adu_of(power_over_sky(t)) + noise(engine))});

    day_levels levels;
    ASSERT_EQ(find_day_levels(readings, ZURICH, MIDNIGHT, MIDNIGHT + 86400, {}, levels), "");
    EXPECT_NEAR(levels.sky, sky_adu, 0.5);
    EXPECT_NEAR(levels.sun, sky_adu + 100, 1.0);

    station_description station;
    // Without the detector's kind and its step the readings would be scaled as linear ones.
    station.detector = detector_kind::log;
    station.db_per_adu = db_per_adu;
    const station_calibration calibration{0, levels.sky, levels.sun, FLUX_AT_TRANSIT};
    for (const double hours : {-2.0, -1.0, 0.5, 1.5}) {
        const double instant = transit + hours * 3600;
        // The sky's own 1 is taken off before scaling. A power of 5.5 is half the sun, 140, though
        // its reading of 374 is already 74 % of the way from sky to sun.
        const double expected = FLUX_AT_TRANSIT * (power_over_sky(instant) - 1) / 9;
        EXPECT_NEAR(flux_sfu(station, calibration, adu_of(power_over_sky(instant))), expected, 0.02 * expected)
            << hours << " h from the transit";
    }
}

// A fixed dish's passage 40 minutes after the transit, 9° along the sun's path: a beam of 2° cannot
// have seen the sun at its transit there (the site, the clock or the dish is wrong), the passage's
// own beam of 10° can.
TEST(Calibration, APassageFurtherFromTheTransitThanTheBeamIsRefused)
{
    day_recipe recipe;
    const double transit = transit_of_day(ZURICH);
    recipe.transit_seconds = transit - MIDNIGHT + 40 * 60;
    recipe.transit_width_seconds = 1800;
    const std::vector<timed_reading> readings = timed(simulate_day(recipe));
    day_levels levels;
    const std::string narrow = find_day_levels(readings, ZURICH, MIDNIGHT, MIDNIGHT + 86400, {}, levels);
    // rfind from position 0 finds the text only at the very start, so this tests a prefix; the
    // clock time after it is not compared.
    EXPECT_EQ(narrow.rfind("the sun's passage peaks at ", 0), 0u) << narrow;
    // 40 minutes are 10° of the sky's rotation, and the sun's declination of 23.4° in June
    // shortens them by its cosine, 0.918, to 9.2°.
    EXPECT_NE(narrow.find(":38), 9.2° along the sun's path where the beam allows 2.0°"), std::string::npos) << narrow;
    EXPECT_NE(narrow.find(", 40 min "), std::string::npos) << narrow;
    EXPECT_NE(narrow.find(" s after the computed transit"), std::string::npos) << narrow;

    level_choice wide;
    // 9.2° now lies within the beam, so the same readings are accepted.
    wide.beam_deg = 10; // the half-power width of a Gaussian of 1800 s in June
    ASSERT_EQ(find_day_levels(readings, ZURICH, MIDNIGHT, MIDNIGHT + 86400, wide, levels), "");
    EXPECT_NEAR(levels.sun_middle, MIDNIGHT + recipe.transit_seconds, 30);
    EXPECT_NEAR(levels.sun, recipe.sky + recipe.transit_height, 1.5) << "the peak's level, not the transit's";
}

TEST(Calibration, ADayWithoutItsSkyIsSaid)
{
    const double transit = transit_of_day(ZURICH);
    // Both readings are a minute from the transit, so the sun's level could be had but no sky.
    const std::vector<timed_reading> noon = {{transit - 60, 140}, {transit + 60, 141}};
    day_levels levels;
    EXPECT_EQ(find_day_levels(noon, ZURICH, MIDNIGHT, MIDNIGHT + 86400, {}, levels),
              "no readings 3 hours or more from the sun's transit, where the sky's level is taken; give the log of a "
              "whole day, or name stretches where the dish pointed off the sun with --sky HH:MM-HH:MM");
}

// The sun's flux, as a calibration scales it, goes out of date with the receiver's drift.
TEST(Calibration, AnOldLatestCalibrationIsSaid)
{
    station_description station;
    const int made = 20807; // 2026-12-20
    // The description holds no calibration yet, and that must give no notice, however late the
    // day.
    EXPECT_EQ(old_calibration_notice(station, "station.toml", made + 1000), "") << "none to be old";
    // Days since 1970, like today. The first one is 400 days older and must not count: at made +
    // 90 it is 490 days old, yet nothing is to be said.
    station.calibrations = {{made - 400, 50, 150, 200}, {made, 60, 180, 280}};
    // The limit itself is still allowed: with 90 days, an age of 90 is silent and 91 is said.
    const struct {
        int most_days;
        int today;
        bool said;
    } cases[] = {{90, made, false}, {90, made + 90, false}, {90, made + 91, true}, {30, made + 31, true},
                 {365, made + 200, false}};
    for (const auto &c : cases) {
        station.calibration_max_age_days = c.most_days;
        const std::string notice = old_calibration_notice(station, "station.toml", c.today);
        EXPECT_EQ(!notice.empty(), c.said) << c.most_days << " days, " << c.today - made << " old: " << notice;
        if (c.said) {
            EXPECT_EQ(notice.rfind("station.toml: its latest calibration, of 2026-12-20, is " +
                                       std::to_string(c.today - made) + " days old, more than the " +
                                       std::to_string(c.most_days) + " that calibration_max_age_days allows",
                                   0),
                      0u)
                << notice;
        }
    }
}

} // namespace
