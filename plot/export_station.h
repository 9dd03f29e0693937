// What the station's file adds to the exports: the station, its site, frequency and calibrations
// for the headers, and for each reading the sun's elevation (when the site is known) and the flux
// in solar flux units (on a day that a calibration covers).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "logs/day_log.h"
#include "station/calibration.h"
#include "station/sun_position.h"

constexpr std::size_t CSV_FIELDS_SIZE = 64;

class station_columns {
public:
    explicit station_columns(const station_description &station);

    bool has_sun() const { return sun_.has_value(); }
    bool has_flux() const { return !station_.calibrations.empty(); }
    // ",sun_elevation,sfu", as far as known.
    std::string csv_header() const;

    // The day whose readings come next (day number, calendar.h).
    void begin_day(int day) { calibration_ = calibration_of_day(station_, day); }
    double sun_elevation(double instant) { return sun_->at(instant); }
    // None before the first calibration.
    std::optional<double> flux_sfu(double adu) const;
    // ",12.34,250.1" (",12.34," on a day not calibrated) and the line end, at at; returns the end.
    // At most CSV_FIELDS_SIZE characters.
    char *put_csv(char *at, double instant, double adu);

private:
    const station_description &station_;
    std::optional<sun_elevations> sun_;
    const station_calibration *calibration_ = nullptr;
};

// The calibrations that scale some of the days' readings, oldest first.
std::vector<const station_calibration *> calibrations_used(const station_description &station,
                                                           const std::vector<day_count> &days);

// "detector linear" / "detector log, 0.1 dB per ADU"; "2026-12-20: sky 60.00, sun 180.00, 280.0 sfu"
std::string detector_text(const station_description &station);
std::string calibration_text(const station_calibration &calibration);

// The CSV's comment lines before its header, "# name: value", as far as the station is described.
std::string csv_comments(const station_description &station, const std::vector<day_count> &days);
