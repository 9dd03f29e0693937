// The days' readings for the field's tools: CSV for pandas and spreadsheets, FITS for astropy,
// TOPCAT and fv. Both take the readings as instants of the zone the station's clock ran in (set
// with use_time_zone), a day at a time from the logs (days: the days a survey found, each read
// again from logs), and write the output as they go: a month costs what a day does.
#pragma once

#include <string>
#include <vector>

#include "logs/day_log.h"
#include "logs/log_input.h"
#include "plot/output_file.h"
#include "station/station_file.h"

// "time,flux,event": the time in ISO 8601 with the zone's offset (2026-12-23T10:15:03.27+00:00),
// the flux, and 1 on a reading that carries an F3 mark (else 0). With a board's range (full_scale,
// day_log::full_scale; 0 for none), "time,flux,adu,event": adu is the board's own value, and the
// flux in sfu is worked out from it. With the station's description: "# " comment lines before the
// header, sun_elevation (degrees) when its site is known, and sfu when it has calibrations (empty on
// a day before the first). "" or what went wrong.
std::string write_csv(const std::vector<day_count> &days, log_reader &logs, const station_description *station,
                      int full_scale, output_file &output);

// A FITS file: an empty primary array and a binary table READINGS with TIME (seconds from
// DATE-OBS, UTC), FLUX, ADU with a board's range (full_scale, as csv_of) and EVENT (true on a
// reading that carries an F3 mark). name names the
// telescope (TELESCOP) when not empty, else the station's name. With the station's description:
// its site (OBSGEO-B, -L, -H), receiver and calibrations in the headers, SUN_ELEV (degrees) with
// the site and FLUX_SFU (sfu, NaN on a day before the first calibration) with calibrations.
// path: the output's name, for a message. "" or what went wrong.
std::string write_fits(const std::vector<day_count> &days, log_reader &logs, const std::string &name,
                       const station_description *station, int full_scale, output_file &output,
                       const std::string &path);
