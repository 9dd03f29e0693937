/*
 * Turns a station's description into the extra columns and comment lines of a CSV export. The
 * station settles which columns exist, while begin_day picks the calibration behind the flux
 * values, so it has to come before the readings of each day. put_csv then ends each reading's
 * line, and the free functions word the same description as text.
 */
#include "plot/export_station.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "logs/calendar.h"

namespace {

// The format must take exactly one double; a result over 47 characters is cut.
std::string printed(const char *format, double value)
{
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A day at 100 ms has 864000 rows: to_chars, not printf.
char *put_fixed(char *at, double value, int decimals)
{
    *at++ = ',';
    // A line holds up to two such fields, so each gets half the buffer less its comma: 64 / 2 - 1
    // = 31 characters.
    const std::size_t room = CSV_FIELDS_SIZE / 2 - 1;
    // In fixed notation a huge double can run to over 300 digits, so from 1e9 on it is written
    // like 1.234568e+12, which fits the room. A NaN fails the comparison and takes the same
    // branch.
    const std::to_chars_result put = std::fabs(value) < 1e9
                                         ? std::to_chars(at, at + room, value, std::chars_format::fixed, decimals)
                                         : std::to_chars(at, at + room, value, std::chars_format::scientific, 6);
    return put.ptr;
}

} // namespace

// Only a reference to the station is kept, so the station must outlive this object.
station_columns::station_columns(const station_description &station) : station_(station)
{
    if (station.site)
        sun_.emplace(*station.site);
}

std::string station_columns::csv_header() const
{
    return std::string(has_sun() ? ",sun_elevation" : "") + (has_flux() ? ",sfu" : "");
}

std::optional<double> station_columns::flux_sfu(double adu) const
{
    if (!calibration_)
        return std::nullopt;
    // Without the :: the name would find this member, which hides the free function.
    return ::flux_sfu(station_, *calibration_, adu);
}

char *station_columns::put_csv(char *at, double instant, double adu)
{
    if (has_sun())
        at = put_fixed(at, sun_elevation(instant), 2);
    // The column exists once the station has any calibration, so an uncalibrated day still writes
    // its comma and the fields stay in line with the header.
    if (has_flux()) {
        if (const std::optional<double> flux = flux_sfu(adu))
            at = put_fixed(at, *flux, 1);
        else
            *at++ = ',';
    }
    *at++ = '\n';
    return at;
}

std::vector<const station_calibration *> calibrations_used(const station_description &station,
                                                           const std::vector<day_count> &days)
{
    std::vector<const station_calibration *> used;
    for (const day_count &day : days) {
        const station_calibration *calibration = calibration_of_day(station, day.day);
        // Only the last one added is compared, so the days must be in time order for a calibration
        // to be listed once. Days using A, A, B give A, B; a day without readings adds nothing.
        if (calibration && day.readings > 0 && (used.empty() || used.back() != calibration))
            used.push_back(calibration);
    }
    return used;
}

std::string detector_text(const station_description &station)
{
    if (station.detector == detector_kind::linear)
        return "linear";
    return "log, " + printed("%g", station.db_per_adu) + " dB per ADU";
}

std::string calibration_text(const station_calibration &calibration)
{
    return date_text(calibration.day) + ": sky " + printed("%.2f", calibration.sky) + ", sun " +
           printed("%.2f", calibration.sun) + ", " + printed("%.1f", calibration.flux_sfu) + " sfu";
}

std::string csv_comments(const station_description &station, const std::vector<day_count> &days)
{
    std::string lines;
    if (!station.name.empty())
        lines += "# station: " + station.name + "\n";
    // Six significant digits: a latitude of 47.123456 is written 47.1235.
    if (station.site)
        lines += "# site: latitude " + printed("%.6g", station.site->latitude) + ", longitude " +
                 printed("%.6g", station.site->longitude) + ", altitude " + printed("%.6g", station.site->altitude) +
                 " m\n";
    if (station.antenna_diameter_m)
        lines += "# telescope: dish of " + printed("%g", *station.antenna_diameter_m) + " m\n";
    if (station.frequency_ghz)
        lines += "# frequency: " + printed("%g", *station.frequency_ghz) + " GHz\n";
    lines += "# detector: " + detector_text(station) + "\n";
    for (const station_calibration *calibration : calibrations_used(station, days))
        lines += "# calibration: " + calibration_text(*calibration) + "\n";
    return lines;
}
