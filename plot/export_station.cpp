#include "plot/export_station.h"

#include <cmath>
#include <cstdio>

#include "plot/calendar.h"

namespace {

std::string printed(const char *format, double value)
{
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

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
    return ::flux_sfu(station_, *calibration_, adu);
}

char *station_columns::put_csv(char *at, double instant, double adu)
{
    if (has_sun())
        at += std::sprintf(at, ",%.2f", sun_elevation(instant));
    if (has_flux()) {
        *at++ = ',';
        if (const std::optional<double> flux = flux_sfu(adu))
            at += std::snprintf(at, CSV_FIELDS_SIZE / 2, std::fabs(*flux) < 1e9 ? "%.1f" : "%.6e", *flux);
    }
    *at++ = '\n';
    return at;
}

std::vector<const station_calibration *> calibrations_used(const station_description &station,
                                                           const std::vector<logged_day> &days)
{
    std::vector<const station_calibration *> used;
    for (const logged_day &day : days) {
        const station_calibration *calibration = calibration_of_day(station, day.day);
        if (calibration && !day.readings.empty() && (used.empty() || used.back() != calibration))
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

std::string csv_comments(const station_description &station, const std::vector<logged_day> &days)
{
    std::string lines;
    if (!station.name.empty())
        lines += "# station: " + station.name + "\n";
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
