/*
 * Turns a day of raw readings into a sky level and a sun level, and scales any reading to solar
 * flux by such a pair. find_day_levels leads the work: it gets the sun's times, takes the sky, for
 * a fixed dish finds the passage with that sky's help, then takes the sun and weighs it against
 * the noise. Each step leaves values in day_levels that later steps read, so their order matters.
 * Faults travel as text, an empty one meaning success. Other functions word the finished levels
 * for the station's file.
 */
#include "station/calibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <numeric>

#include "station/sun_position.h"

namespace {

// The sky turns once a day about the pole: a fixed beam sees the sun pass at this rate on the
// equator, slower by cos(declination) away from it.
constexpr double SUN_DEGREES_PER_SECOND = 15.0 / 3600;
constexpr double RADIANS_A_DEGREE = 3.14159265358979323846 / 180;
// A fixed dish's passage is looked at in bins of an eighth of its crossing time: fine enough to
// place its middle, coarse enough to average the noise.
constexpr double BINS_A_PASSAGE = 8;
// Its sun is taken within a tenth of the beam of the peak, where a Gaussian beam's gain stays
// within 3 % of its top.
constexpr double SUN_WINDOW_OF_BEAM = 0.1;
// Readings of whole converter steps spread at least as far as their rounding does.
const double LEAST_NOISE = 1 / std::sqrt(12.0);
// The interquartile range of a normal spread, in standard deviations.
constexpr double QUARTILES_OF_NORMAL = 1.349;

// The power a reading stands for, relative to the sky's.
double power_over_sky(const station_description &station, double adu, double sky)
{
    // The power of one step is left out here, as it cancels in flux_sfu's quotient.
    if (station.detector == detector_kind::linear)
        return adu - sky;
    // Steps become decibels, then a power ratio, less one so that the sky itself gives 0. With 0.1
    // dB a step, a reading 30 steps up is 3 dB, or about 0.995 of the sky's power above it.
    return std::pow(10.0, station.db_per_adu * (adu - sky) / 10.0) - 1.0;
}

// What spread_of makes of one set of readings. The noise has LEAST_NOISE as its floor, so it can
// be divided by.
struct level_spread {
    double level; // the interquartile mean
    double noise; // the interquartile range as a standard deviation
};

// Sorts a copy of its own, so the caller's readings keep their order. It needs at least one value:
// sky_readings and sun_readings refuse an empty set, and binned_levels skips an empty bin.
level_spread spread_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // Of 8 values, 2 are dropped at each end and the middle 4 averaged; with fewer than 4 the
    // quarter is 0 and all of them count.
    const std::size_t quarter = values.size() / 4;
    const auto first = values.begin() + static_cast<std::ptrdiff_t>(quarter);
    const auto last = values.end() - static_cast<std::ptrdiff_t>(quarter);
    // For 8 sorted values this is the seventh less the third; for a single value it is 0.
    const double range = values[values.size() * 3 / 4] - values[quarter];
    // A level that stays on one converter step has a range of 0; the floor then gives a noise of
    // about 0.29 of a step.
    return {std::accumulate(first, last, 0.0) / static_cast<double>(last - first),
            std::max(range / QUARTILES_OF_NORMAL, LEAST_NOISE)};
}

// The format must take exactly one double; text past 31 characters is cut.
std::string number(double value, const char *format = "%.2f")
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// "12:12:05" in the local zone.
std::string clock_text(double instant)
{
    // Rounded to the nearest second, so 12:12:59.6 shows as 12:13:00.
    const auto seconds = static_cast<std::time_t>(std::lround(instant));
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// "12:12:05 +01:00"
std::string clock_text_with_offset(double instant)
{
    const auto seconds = static_cast<std::time_t>(std::lround(instant));
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[24];
    // The sign is printed apart and the parts come from the absolute offset: -12600 s gives
    // -03:30. Signed division would put a minus on the minutes too.
    std::snprintf(text, sizeof text, "%s %c%02ld:%02ld", clock_text(instant).c_str(), local.tm_gmtoff < 0 ? '-' : '+',
                  std::labs(local.tm_gmtoff) / 3600, std::labs(local.tm_gmtoff) / 60 % 60);
    return text;
}

// "36 s", "4 min 10 s", "1 h 11 min"
std::string duration_text(double seconds)
{
    // The sign is dropped, so callers say before or after themselves. Rounding comes before the
    // choice of units: 59.7 s becomes 60 and reads "1 min".
    const long whole = std::lround(std::fabs(seconds));
    char text[32];
    if (whole < 60)
        std::snprintf(text, sizeof text, "%ld s", whole);
    else if (whole % 60 == 0 && whole < 3600)
        std::snprintf(text, sizeof text, "%ld min", whole / 60);
    else if (whole < 3600)
        std::snprintf(text, sizeof text, "%ld min %ld s", whole / 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld h %ld min", whole / 3600, whole / 60 % 60);
    return text;
}

// An empty list holds no instant, which is how readings_where is told to exclude nothing.
bool in_stretches(const std::vector<time_stretch> &stretches, double instant)
{
    return std::any_of(stretches.begin(), stretches.end(),
                       [instant](const time_stretch &stretch) { return instant >= stretch.from && instant < stretch.to; });
}

// Keeps the log's order; a reading in an excluded stretch is left out even when chosen accepts it.
std::vector<double> readings_where(const std::vector<timed_reading> &readings, const std::vector<time_stretch> &excluded,
                                   const std::function<bool(double)> &chosen)
{
    std::vector<double> values;
    for (const timed_reading &reading : readings) {
        if (chosen(reading.instant) && !in_stretches(excluded, reading.instant))
            values.push_back(reading.adu);
    }
    return values;
}

// The shared ending of several messages, so it starts in lower case and has no full stop.
const char NAME_STRETCHES[] = "name stretches where the dish pointed off the sun with --sky HH:MM-HH:MM";

// The sky's readings: the stretches named, else as the mount allows. "" or why there are none.
std::string sky_readings(const std::vector<timed_reading> &readings, const sun_day &day, const level_choice &choice,
                         day_levels &levels, std::vector<double> &sky)
{
    // Stretches named by the observer win over the mount's rule, for either mount.
    if (!choice.sky_stretches.empty()) {
        sky = readings_where(readings, {}, [&](double instant) { return in_stretches(choice.sky_stretches, instant); });
        return sky.empty() ? "no readings in the stretches of --sky; name stretches that the log holds" : "";
    }
    // Needs levels.transit set beforehand. With a transit at 12:10, the sky is what was read up to
    // 09:10 and from 15:10 on.
    if (choice.mount == antenna_mount::drift_scan) {
        sky = readings_where(readings, {}, [&](double instant) { return std::fabs(instant - levels.transit) >= SKY_SECONDS; });
        return sky.empty() ? "no readings 3 hours or more from the sun's transit, where the sky's level is taken; give the "
                             "log of a whole day, or " + std::string(NAME_STRETCHES)
                           : "";
    }
    if (!day.rise)
        return "the sun does not rise that day, so a tracking dish's sky cannot be taken before sunrise; " +
               std::string(NAME_STRETCHES);
    // Kept in levels because sky_comment prints it later.
    levels.sunrise = *day.rise;
    sky = readings_where(readings, {}, [&](double instant) { return instant < levels.sunrise; });
    return sky.empty() ? "no readings before sunrise (" + clock_text(levels.sunrise) + "), where a tracking dish's sky is "
                         "taken; give the log from midnight on, or " + NAME_STRETCHES
                       : "";
}

// One filled bin of binned_levels. Empty bins are left out, so neighbours in the list can lie
// further apart than one width; each therefore carries its own middle.
struct level_bin {
    double middle;
    double level;
};

// The readings' interquartile means in bins of width seconds from from, those that hold any.
std::vector<level_bin> binned_levels(const std::vector<timed_reading> &readings, double from, double to, double width)
{
    // Rounded up so that the tail gets a bin: 100 s in bins of 30 s makes 4, the last reaching
    // past the end. The width must be above 0.
    std::vector<std::vector<double>> bins(static_cast<std::size_t>(std::ceil((to - from) / width)));
    for (const timed_reading &reading : readings) {
        // Tested before the index is worked out, as a reading before from would give a negative
        // one.
        if (reading.instant >= from && reading.instant < to)
            bins[static_cast<std::size_t>((reading.instant - from) / width)].push_back(reading.adu);
    }
    std::vector<level_bin> levels;
    for (std::size_t i = 0; i < bins.size(); ++i) {
        if (!bins[i].empty())
            levels.push_back({from + (static_cast<double>(i) + 0.5) * width, spread_of(std::move(bins[i])).level});
    }
    return levels;
}

// The passage's middle: halfway between where the level rises through half its height over the
// sky and where it falls through it again (a burst beside the top moves it little, as it would
// move the top); the peak's own bin when the day ends before the level falls that far.
double passage_middle(const std::vector<level_bin> &bins, std::size_t peak, double half)
{
    // Grows a run of bins outwards from the peak while the level stays at or above half, so a
    // second, separate rise elsewhere in the day is not joined to it.
    std::size_t first = peak, last = peak;
    while (first > 0 && bins[first - 1].level >= half)
        --first;
    while (last + 1 < bins.size() && bins[last + 1].level >= half)
        ++last;
    // One side has no bin below half, so there is no crossing to find there, and the indexes used
    // below would fall outside the list.
    if (first == 0 || last + 1 == bins.size())
        return bins[peak].middle;
    // A straight line between two neighbouring bins. The first lies under half and the second at
    // or above it, so the divisor is above 0. From level 10 at 100 s to level 30 at 110 s, a half
    // of 15 is crossed at 102.5 s.
    const auto crossing = [half](const level_bin &below, const level_bin &above) {
        return below.middle + (above.middle - below.middle) * (half - below.level) / (above.level - below.level);
    };
    // On the falling side the later bin is the lower one, so it is passed first.
    return (crossing(bins[first - 1], bins[first]) + crossing(bins[last + 1], bins[last])) / 2;
}

// Where a fixed dish saw the sun: the passage's middle, refused when further from the transit
// than the beam allows.
std::string find_passage(const std::vector<timed_reading> &readings, const sun_day &day, double from, double to,
                         const level_choice &choice, day_levels &levels)
{
    // At declination 0 a beam of 2° takes 480 s to cross, which gives bins of 60 s and, further
    // down, a sun window of 48 s either side.
    const double degrees_per_second = SUN_DEGREES_PER_SECOND * std::cos(sun_declination(levels.transit) * RADIANS_A_DEGREE);
    const double passage_seconds = choice.beam_deg / degrees_per_second;
    const std::vector<level_bin> bins = binned_levels(readings, from, to, passage_seconds / BINS_A_PASSAGE);
    // A sunset that comes before the sunrise within the span does not end the search; it then runs
    // to the end of the readings.
    const double rise = day.rise.value_or(from), set = day.set && *day.set > rise ? *day.set : to;
    std::optional<std::size_t> peak;
    for (std::size_t i = 0; i < bins.size(); ++i) {
        // Only bins in daylight can be the peak, so a burst at night is passed over; of equal
        // levels the earliest wins.
        if (bins[i].middle >= rise && bins[i].middle < set && (!peak || bins[i].level > bins[*peak].level))
            peak = i;
    }
    if (!peak)
        return "no readings while the sun is up, where its passage through the beam is looked for; give the log of a "
               "whole day";
    // Half height is counted from the sky's level, so levels.sky must be set before this function
    // is called.
    levels.sun_middle = passage_middle(bins, *peak, (bins[*peak].level + levels.sky) / 2);
    levels.sun_half_width = SUN_WINDOW_OF_BEAM * passage_seconds;
    const double off_seconds = levels.sun_middle - levels.transit;
    // The same rate turns time back into angle: 240 s at declination 0 is 1°, which a beam of 2°
    // allows.
    levels.offset_deg = std::fabs(off_seconds) * degrees_per_second;
    if (levels.offset_deg > choice.beam_deg)
        return "the sun's passage peaks at " + clock_text(levels.sun_middle) + ", " + duration_text(off_seconds) +
               (off_seconds < 0 ? " before" : " after") + " the computed transit (" + clock_text(levels.transit) +
               "), " + number(levels.offset_deg, "%.1f") + "° along the sun's path where the beam allows " +
               number(choice.beam_deg, "%.1f") + "°: check the station file's longitude and the station's clock, "
               "turn the dish to the meridian, or give the beam's width as beam_deg in [antenna]";
    return "";
}

// Relies on sun_middle and sun_half_width, set by find_day_levels and replaced by find_passage for
// a fixed dish. The named sky stretches are excluded, so readings taken off the sun inside the
// window do not pull its level down.
std::string sun_readings(const std::vector<timed_reading> &readings, const level_choice &choice, day_levels &levels,
                         std::vector<double> &sun)
{
    sun = readings_where(readings, choice.sky_stretches, [&](double instant) {
        return std::fabs(instant - levels.sun_middle) <= levels.sun_half_width;
    });
    if (!sun.empty())
        return "";
    if (choice.mount == antenna_mount::drift_scan)
        return "no readings within " + duration_text(levels.sun_half_width) + " of the passage's peak (" +
               clock_text(levels.sun_middle) + "); give a log without a gap there";
    return "no readings within " + duration_text(levels.sun_half_width) + " of the sun's transit (" + clock_text(levels.transit) +
           "), where a tracking dish's sun is taken; give the log of a whole day";
}

// Counted in raw readings, for a log detector too: a sun of 250 over a sky of 200 with a noise of
// 2.5 gives 20. A sun below the sky comes out negative and so fails the check.
double sun_over_noise(const day_levels &levels)
{
    return (levels.sun - levels.sky) / levels.noise;
}

std::string check_sun_over_noise(const level_choice &choice, const day_levels &levels)
{
    if (sun_over_noise(levels) >= LEAST_SUN_OVER_NOISE)
        return "";
    return "the sun stands " + number(sun_over_noise(levels), "%.1f") + " noise units above the sky (sun " +
           number(levels.sun) + ", sky " + number(levels.sky) + ", noise " + number(levels.noise) +
           "), fewer than 10: a scale from it would multiply the noise; " +
           (choice.mount == antenna_mount::tracking ? std::string(NAME_STRETCHES) + ", or calibrate on a clearer day"
                                                     : std::string("calibrate on a clear day with the dish on the sun's "
                                                                   "path"));
}

// Cuts the seconds off, which leaves the HH:MM-HH:MM form that --sky takes.
std::string stretches_text(const std::vector<time_stretch> &stretches)
{
    std::string text;
    for (const time_stretch &stretch : stretches)
        text += (text.empty() ? "" : ", ") + clock_text(stretch.from).substr(0, 5) + "-" +
                clock_text(stretch.to).substr(0, 5);
    return text;
}

// Tests the choice in the same order as sky_readings, so the comment names the rule that was
// really used; change the two together.
std::string sky_comment(const level_choice &choice, const day_levels &levels)
{
    const std::string count = std::to_string(levels.sky_readings) + " readings ";
    if (!choice.sky_stretches.empty())
        return count + "of " + stretches_text(choice.sky_stretches) + " (--sky)";
    if (choice.mount == antenna_mount::drift_scan)
        return count + "3 h or more from the transit";
    return count + "before sunrise (" + clock_text(levels.sunrise) + ")";
}

} // namespace

// The sky's reading gives 0 and the sun's gives the calibration's own flux; a reading under the
// sky gives a negative one. On a linear detector with sky 200, sun 300 and 120 sfu, a reading of
// 250 gives 60. The sun must differ from the sky, or the divisor is 0; check_calibration sees to
// that for calibrations read from a file.
double flux_sfu(const station_description &station, const station_calibration &calibration, double adu)
{
    return calibration.flux_sfu * power_over_sky(station, adu, calibration.sky) /
           power_over_sky(station, calibration.sun, calibration.sky);
}

// No stretches are set, so the sky goes by the mount unless the caller adds some.
level_choice station_level_choice(const station_description &station)
{
    return {station.mount, station.beam_deg.value_or(DEFAULT_BEAM_DEG), {}};
}

// Fills levels as it goes, so after a refusal they may be set only in part.
std::string find_day_levels(const std::vector<timed_reading> &readings, const station_site &site, double from, double to,
                            const level_choice &choice, day_levels &levels)
{
    const sun_day day = sun_between(site, from, to);
    if (!day.transit)
        return "the sun does not cross the meridian on that day; give the log of another";
    // These two suit a tracking dish as they stand; find_passage replaces them for a fixed one.
    levels.transit = levels.sun_middle = *day.transit;
    levels.sun_half_width = TRACKING_SUN_SECONDS;
    std::vector<double> sky, sun;
    // The sky comes first, as find_passage measures the passage's height from it.
    if (std::string wrong = sky_readings(readings, day, choice, levels, sky); !wrong.empty())
        return wrong;
    const level_spread sky_spread = spread_of(sky);
    levels.sky = sky_spread.level;
    levels.noise = sky_spread.noise;
    levels.sky_readings = sky.size();
    if (choice.mount == antenna_mount::drift_scan) {
        if (std::string wrong = find_passage(readings, day, from, to, choice, levels); !wrong.empty())
            return wrong;
    }
    if (std::string wrong = sun_readings(readings, choice, levels, sun); !wrong.empty())
        return wrong;
    // Only the level is kept: the noise stays the sky's, free of the sun's own changes.
    levels.sun = spread_of(sun).level;
    levels.sun_readings = sun.size();
    return check_sun_over_noise(choice, levels);
}

// Each line starts with # so that the whole can stand in a TOML file; a line break added to the
// text needs a # after it.
std::string levels_comment(const level_choice &choice, const day_levels &levels)
{
    std::string where;
    if (choice.mount == antenna_mount::drift_scan) {
        const double off_seconds = levels.sun_middle - levels.transit;
        where = "# fixed dish, beam " + number(choice.beam_deg) + "°: the sun's passage peaks at " +
                clock_text_with_offset(levels.sun_middle) + ", " + duration_text(off_seconds) +
                (off_seconds < 0 ? " before" : " after") + " the computed transit (" + clock_text(levels.transit) +
                "), " + number(levels.offset_deg) + "° along its path\n# sun from " +
                std::to_string(levels.sun_readings) + " readings within " + duration_text(levels.sun_half_width) +
                " of the peak";
    } else {
        where = "# tracking dish: the sun's transit at " + clock_text_with_offset(levels.transit) + "\n# sun from " +
                std::to_string(levels.sun_readings) + " readings within " + duration_text(levels.sun_half_width) +
                " of the transit";
    }
    return where + ", sky from " + sky_comment(choice, levels) + "; noise " + number(levels.noise) + ", the sun " +
           number(sun_over_noise(levels), "%.1f") + " noise units above the sky\n";
}

// The date goes in without quotes, as date_into takes only a TOML date. Without a flux the table
// is unfinished, and check_calibration refuses it until flux_sfu is filled in.
std::string calibration_table(const std::string &date, const day_levels &levels, std::optional<double> flux)
{
    std::string table = "[[calibration]]\ndate = " + date + "\nsky = " + number(levels.sky) +
                        "\nsun = " + number(levels.sun) + "\n";
    if (flux)
        return table + "flux_sfu = " + number(*flux) + "\n";
    return table + "# flux_sfu = the sun's flux that day at the station's frequency (give it with --sun-sfu)\n";
}

std::string old_calibration_notice(const station_description &station, const std::string &path, int today)
{
    if (station.calibrations.empty())
        return "";
    // The last is the latest because calibrations_into sorts them by day.
    const station_calibration &latest = station.calibrations.back();
    const int age = today - latest.day;
    // With 30 days allowed, an age of 30 is quiet and 31 is told. A calibration dated after today
    // has a negative age and is quiet too.
    if (age <= station.calibration_max_age_days)
        return "";
    char date[16];
    // The day number counts from 1970 in UTC, so it is turned back with gmtime_r; local time west
    // of Greenwich would show the day before.
    const auto midnight = static_cast<std::time_t>(latest.day) * 86400;
    std::tm calendar{};
    gmtime_r(&midnight, &calendar);
    std::strftime(date, sizeof date, "%Y-%m-%d", &calendar);
    return path + ": its latest calibration, of " + date + ", is " + std::to_string(age) + " days old, more than the " +
           std::to_string(station.calibration_max_age_days) + " that calibration_max_age_days allows, so its solar flux "
           "units may be off; calibrate again (vantor-calibrate), or raise calibration_max_age_days";
}
