#include <fitsio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <vector>

#include "plot/export.h"
#include "plot/export_station.h"
#include "logs/time_zone.h"
#include "station/clock_state.h"
#include "sample/stamp_text.h"

namespace {

// A FITS file in memory, as CFITSIO grows it; the caller writes it out whole.
struct memory_file {
    void *bytes = nullptr;
    std::size_t size = 0;
    fitsfile *file = nullptr;

    ~memory_file() { std::free(bytes); }
};

struct table {
    std::vector<double> time;
    std::vector<unsigned char> flux;
    std::vector<int> adu; // with a board's range
    int full_scale = 0;
    std::vector<char> event;
    std::vector<float> sun;      // with the site
    std::vector<float> flux_sfu; // with calibrations; NaN on a day before the first
    std::int64_t start = 0; // hundredths since 1970, UTC, of the first reading
};

void add_station_columns(table &rows, station_columns &more, std::int64_t at, int flux)
{
    if (more.has_sun())
        rows.sun.push_back(static_cast<float>(more.sun_elevation(static_cast<double>(at) / 100.0)));
    if (more.has_flux())
        rows.flux_sfu.push_back(static_cast<float>(more.flux_sfu(flux).value_or(std::nan(""))));
}

table table_of(const std::vector<logged_day> &days, station_columns &more, int full_scale)
{
    table rows;
    rows.full_scale = full_scale;
    local_clock clock;
    bool first = true;
    for (const logged_day &day : days) {
        more.begin_day(day.day);
        std::size_t next_event = 0;
        for (std::size_t i = 0; i < day.readings.size(); ++i) {
            const std::int64_t at = clock.at(day.day, day.readings[i].hundredths).hundredths;
            if (first)
                rows.start = at;
            first = false;
            const bool event = next_event < day.events.size() && day.events[next_event] == i;
            next_event += event;
            rows.time.push_back(static_cast<double>(at - rows.start) / 100.0);
            rows.flux.push_back(static_cast<unsigned char>(day.readings[i].flux));
            if (full_scale)
                rows.adu.push_back(board_value_of(day.readings[i], full_scale));
            rows.event.push_back(event ? 1 : 0);
            add_station_columns(rows, more, at, full_scale ? rows.adu.back() : day.readings[i].flux);
        }
    }
    return rows;
}

// "2026-12-23T10:15:03.27", UTC.
std::string iso_utc(std::int64_t hundredths)
{
    const std::time_t seconds = static_cast<std::time_t>(hundredths / 100);
    std::tm calendar{};
    gmtime_r(&seconds, &calendar);
    char text[ISO_TIME_LENGTH];
    return std::string(text, put_iso_time(text, calendar, static_cast<int>(hundredths % 100)));
}

void write_text(fitsfile *file, const char *key, const std::string &value, const char *comment, int &status)
{
    fits_write_key_str(file, key, value.c_str(), comment, &status);
}

void write_number(fitsfile *file, const char *key, double value, const char *comment, int &status)
{
    fits_write_key(file, TDOUBLE, key, &value, comment, &status);
}

void describe_station(fitsfile *file, const station_description &station, const std::vector<logged_day> &days,
                      int &status)
{
    std::string instrument = "receiver, " + detector_text(station) + " detector";
    if (station.frequency_ghz) {
        write_number(file, "FREQ", *station.frequency_ghz * 1e9, "the receiver's frequency (Hz)", status);
        char text[32];
        std::snprintf(text, sizeof text, "%g GHz ", *station.frequency_ghz);
        instrument = text + instrument;
    }
    write_text(file, "INSTRUME", instrument, "the receiver", status);
    if (station.antenna_diameter_m)
        write_number(file, "DIAMETER", *station.antenna_diameter_m, "the dish's diameter (m)", status);
    if (station.site) {
        write_number(file, "OBSGEO-B", station.site->latitude, "the station's latitude (deg)", status);
        write_number(file, "OBSGEO-L", station.site->longitude, "the station's longitude (deg)", status);
        write_number(file, "OBSGEO-H", station.site->altitude, "the station's altitude (m)", status);
    }
    for (const station_calibration *calibration : calibrations_used(station, days))
        fits_write_comment(file, ("FLUX_SFU calibrated by " + calibration_text(*calibration)).c_str(), &status);
}

// The log keeps no word of the clock: this is the clock of the machine that writes the file, the
// station's own when the export runs beside it.
void describe_clock(fitsfile *file, int &status)
{
    const std::optional<clock_state> clock = read_clock_state();
    if (!clock)
        return;
    int synchronised = clock->synchronised;
    fits_write_key(file, TLOGICAL, "CLOCKSYN", &synchronised, "this machine's clock synchronised when written",
                   &status);
    write_number(file, "CLOCKERR", clock->error_s, "its estimated error then (s)", status);
}

void describe_origin(fitsfile *file, const std::string &name, const station_description *station,
                     const std::vector<logged_day> &days, int &status)
{
    const std::string telescope = !name.empty() || !station ? name : station->name;
    if (!telescope.empty())
        write_text(file, "TELESCOP", telescope, "the station", status);
    if (station)
        describe_station(file, *station, days, status);
    write_text(file, "OBJECT", "Sun", "observed object", status);
    describe_clock(file, status);
    write_text(file, "CREATOR", std::string("vantor-export ") + VANTOR_VERSION, "program that wrote this file", status);
    fits_write_date(file, &status);
}

void describe_time(fitsfile *file, const table &rows, int &status)
{
    const std::string start = iso_utc(rows.start);
    double stop = rows.time.back();
    write_text(file, "TIMESYS", "UTC", "time scale of TIME and the dates", status);
    write_text(file, "TIMEUNIT", "s", "unit of TIME, TSTART and TSTOP", status);
    write_text(file, "TREFPOS", "TOPOCENTER", "times as the station's clock read them", status);
    write_text(file, "DATEREF", start, "zero point of TIME", status);
    write_text(file, "DATE-OBS", start, "first reading (UTC)", status);
    write_text(file, "DATE-END", iso_utc(rows.start + static_cast<std::int64_t>(stop * 100 + 0.5)), "last reading (UTC)",
               status);
    double zero = 0;
    fits_write_key(file, TDOUBLE, "TSTART", &zero, "first reading, seconds from DATEREF", &status);
    fits_write_key(file, TDOUBLE, "TSTOP", &stop, "last reading, seconds from DATEREF", &status);
}

struct column {
    const char *name;
    const char *form;
    const char *unit;
    const char *comment;
};

// The columns' texts outlive the table's creation: the board's comment is kept with the rows.
std::vector<column> columns_of(const table &rows, const std::string &adu_comment)
{
    std::vector<column> columns = {{"TIME", "1D", "s", "seconds from DATE-OBS"},
                                   {"FLUX", "1B", "adu", "reading of the converter, 0 to 255"}};
    if (!rows.adu.empty())
        columns.push_back({"ADU", "1J", "adu", adu_comment.c_str()});
    columns.push_back({"EVENT", "1L", "", "an F3 marker reset before this reading"});
    if (!rows.sun.empty())
        columns.push_back({"SUN_ELEV", "1E", "deg", "the sun's elevation"});
    if (!rows.flux_sfu.empty())
        // The solar flux unit in the units FITS knows: 1 sfu = 10**4 Jy (astropy warns at "sfu").
        columns.push_back({"FLUX_SFU", "1E", "10**4 Jy", "the flux in solar flux units, 10**4 Jy"});
    return columns;
}

void write_readings(fitsfile *file, table &rows, const std::string &name, const station_description *station,
                    const std::vector<logged_day> &days, int &status)
{
    const std::string adu_comment = "the board's own reading, 0 to " + std::to_string(rows.full_scale);
    const std::vector<column> columns = columns_of(rows, adu_comment);
    std::vector<char *> names, forms, units;
    for (const column &c : columns) {
        names.push_back(const_cast<char *>(c.name));
        forms.push_back(const_cast<char *>(c.form));
        units.push_back(const_cast<char *>(c.unit));
    }
    const auto count = static_cast<LONGLONG>(rows.time.size());
    fits_create_tbl(file, BINARY_TBL, count, static_cast<int>(columns.size()), names.data(), forms.data(),
                    units.data(), "READINGS", &status);
    for (std::size_t i = 0; i < columns.size(); ++i)
        fits_modify_comment(file, ("TTYPE" + std::to_string(i + 1)).c_str(), columns[i].comment, &status);
    describe_origin(file, name, station, days, status);
    describe_time(file, rows, status);
    fits_write_col(file, TDOUBLE, 1, 1, 1, count, rows.time.data(), &status);
    fits_write_col(file, TBYTE, 2, 1, 1, count, rows.flux.data(), &status);
    int next = 3;
    if (!rows.adu.empty())
        fits_write_col(file, TINT, next++, 1, 1, count, rows.adu.data(), &status);
    fits_write_col(file, TLOGICAL, next++, 1, 1, count, rows.event.data(), &status);
    for (std::vector<float> *values : {&rows.sun, &rows.flux_sfu}) {
        if (!values->empty())
            fits_write_col(file, TFLOAT, next++, 1, 1, count, values->data(), &status);
    }
    fits_write_chksum(file, &status);
}

std::string library_error(int status)
{
    char text[FLEN_STATUS];
    fits_get_errstatus(status, text);
    return text;
}

} // namespace

std::string fits_of(const std::vector<logged_day> &days, const std::string &name, const station_description *station,
                    std::string &bytes, int full_scale)
{
    const station_description undescribed;
    station_columns more(station ? *station : undescribed);
    table rows = table_of(days, more, full_scale);
    memory_file memory;
    int status = 0;
    // Grown a megabyte at a time: a day at 100 ms is some 9 MB.
    fits_create_memfile(&memory.file, &memory.bytes, &memory.size, 1 << 20, std::realloc, &status);
    fits_create_img(memory.file, BYTE_IMG, 0, nullptr, &status);
    describe_origin(memory.file, name, station, days, status);
    fits_write_chksum(memory.file, &status);
    write_readings(memory.file, rows, name, station, days, status);
    LONGLONG end = 0;
    fits_get_hduaddrll(memory.file, nullptr, nullptr, &end, &status);
    fits_close_file(memory.file, &status);
    if (status != 0)
        return library_error(status);
    bytes.assign(static_cast<const char *>(memory.bytes), static_cast<std::size_t>(end));
    return "";
}
