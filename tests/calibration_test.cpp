#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "bursts/simulated_day.h"
#include "station/calibration.h"
#include "station/sun_position.h"

namespace {

const station_site ZURICH{47.37, 8.55, 410};
constexpr double MIDNIGHT = 1782000000.0; // 2026-06-21 00:00 UT
constexpr double FLUX_AT_TRANSIT = 280.0;

double transit_of_day(const station_site &site)
{
    return *sun_between(site, MIDNIGHT, MIDNIGHT + 86400).transit;
}

std::vector<timed_reading> timed(const simulated_day &day)
{
    std::vector<timed_reading> readings;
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
    recipe.bursts = {impulsive_burst(16 * 3600.0, 80, 20, 120), gradual_burst(5 * 3600.0, 30, 300, 900)};
    recipe.spikes = {{recipe.transit_seconds + 30, 90}, {recipe.transit_seconds - 60, -60}, {2 * 3600.0, 200}};
    const simulated_day day = simulate_day(recipe);

    day_levels levels;
    ASSERT_EQ(find_day_levels(timed(day), ZURICH, MIDNIGHT, MIDNIGHT + 86400, levels), "");
    EXPECT_NEAR(levels.transit, MIDNIGHT + recipe.transit_seconds, 1);
    EXPECT_NEAR(levels.sky, 40, 0.5);
    EXPECT_NEAR(levels.sun, 140, 1.0);
    EXPECT_GE(levels.sun_readings, 240u);

    const station_description station;
    const station_calibration calibration{0, levels.sky, levels.sun, FLUX_AT_TRANSIT};
    for (const double hours : {-2.0, -1.0, -0.25, 0.5, 1.5}) {
        const double share = std::exp(-std::pow(hours * 3600 / recipe.transit_width_seconds, 2));
        const double adu = recipe.sky + recipe.transit_height * share;
        EXPECT_NEAR(flux_sfu(station, calibration, adu), FLUX_AT_TRANSIT * share, 0.02 * FLUX_AT_TRANSIT * share)
            << hours << " h from the transit";
    }
    EXPECT_DOUBLE_EQ(flux_sfu(station, calibration, levels.sky), 0.0);
}

// A log detector reads decibels: 0.1 dB a step, the sun at the transit 10 dB over the sky.
TEST(Calibration, ALogDetectorsDayRoundTrips)
{
    const double db_per_adu = 0.1, sky_adu = 300, transit = transit_of_day(ZURICH), width = 5400;
    const auto power_over_sky = [&](double instant) { return 1 + 9 * std::exp(-std::pow((instant - transit) / width, 2)); };
    const auto adu_of = [&](double power) { return sky_adu + 10 * std::log10(power) / db_per_adu; };
    std::mt19937_64 engine(7);
    std::normal_distribution<double> noise(0, 1.5);
    std::vector<timed_reading> readings;
    for (double t = MIDNIGHT; t < MIDNIGHT + 86400; t += 2)
        readings.push_back({t, std::round(adu_of(power_over_sky(t)) + noise(engine))});

    day_levels levels;
    ASSERT_EQ(find_day_levels(readings, ZURICH, MIDNIGHT, MIDNIGHT + 86400, levels), "");
    EXPECT_NEAR(levels.sky, sky_adu, 0.5);
    EXPECT_NEAR(levels.sun, sky_adu + 100, 1.0);

    station_description station;
    station.detector = detector_kind::log;
    station.db_per_adu = db_per_adu;
    const station_calibration calibration{0, levels.sky, levels.sun, FLUX_AT_TRANSIT};
    for (const double hours : {-2.0, -1.0, 0.5, 1.5}) {
        const double instant = transit + hours * 3600;
        const double expected = FLUX_AT_TRANSIT * (power_over_sky(instant) - 1) / 9;
        EXPECT_NEAR(flux_sfu(station, calibration, adu_of(power_over_sky(instant))), expected, 0.02 * expected)
            << hours << " h from the transit";
    }
}

TEST(Calibration, ADayWithoutItsTransitOrItsSkyIsSaid)
{
    const double transit = transit_of_day(ZURICH);
    const std::vector<timed_reading> morning = {{transit - 5 * 3600, 40}, {transit - 4 * 3600, 41}};
    const std::vector<timed_reading> noon = {{transit - 60, 140}, {transit + 60, 141}};
    day_levels levels;
    EXPECT_EQ(find_day_levels(morning, ZURICH, MIDNIGHT, MIDNIGHT + 86400, levels),
              "no readings within 2 minutes of the sun's transit");
    EXPECT_EQ(find_day_levels(noon, ZURICH, MIDNIGHT, MIDNIGHT + 86400, levels),
              "no readings 3 hours or more from the sun's transit, where the sky's level is taken");
}

} // namespace
