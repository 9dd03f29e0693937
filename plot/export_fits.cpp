#include <fitsio.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "plot/export.h"
#include "plot/time_zone.h"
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
    std::vector<char> event;
    std::int64_t start = 0; // hundredths since 1970, UTC, of the first reading
};

table table_of(const std::vector<logged_day> &days)
{
    table rows;
    local_clock clock;
    bool first = true;
    for (const logged_day &day : days) {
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
            rows.event.push_back(event ? 1 : 0);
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

void describe_origin(fitsfile *file, const std::string &station, int &status)
{
    if (!station.empty())
        write_text(file, "TELESCOP", station, "the station", status);
    write_text(file, "OBJECT", "Sun", "observed object", status);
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

void write_readings(fitsfile *file, table &rows, const std::string &station, int &status)
{
    char time_name[] = "TIME", flux_name[] = "FLUX", event_name[] = "EVENT";
    char time_form[] = "1D", flux_form[] = "1B", event_form[] = "1L";
    char time_unit[] = "s", flux_unit[] = "adu", no_unit[] = "";
    char *names[] = {time_name, flux_name, event_name};
    char *forms[] = {time_form, flux_form, event_form};
    char *units[] = {time_unit, flux_unit, no_unit};
    const auto count = static_cast<LONGLONG>(rows.time.size());
    fits_create_tbl(file, BINARY_TBL, count, 3, names, forms, units, "READINGS", &status);
    fits_modify_comment(file, "TTYPE1", "seconds from DATE-OBS", &status);
    fits_modify_comment(file, "TTYPE2", "reading of the converter, 0 to 255", &status);
    fits_modify_comment(file, "TTYPE3", "an F3 marker reset before this reading", &status);
    describe_origin(file, station, status);
    describe_time(file, rows, status);
    fits_write_col(file, TDOUBLE, 1, 1, 1, count, rows.time.data(), &status);
    fits_write_col(file, TBYTE, 2, 1, 1, count, rows.flux.data(), &status);
    fits_write_col(file, TLOGICAL, 3, 1, 1, count, rows.event.data(), &status);
    fits_write_chksum(file, &status);
}

std::string library_error(int status)
{
    char text[FLEN_STATUS];
    fits_get_errstatus(status, text);
    return text;
}

} // namespace

std::string fits_of(const std::vector<logged_day> &days, const std::string &station, std::string &bytes)
{
    table rows = table_of(days);
    memory_file memory;
    int status = 0;
    // Grown a megabyte at a time: a day at 100 ms is some 9 MB.
    fits_create_memfile(&memory.file, &memory.bytes, &memory.size, 1 << 20, std::realloc, &status);
    fits_create_img(memory.file, BYTE_IMG, 0, nullptr, &status);
    describe_origin(memory.file, station, status);
    fits_write_chksum(memory.file, &status);
    write_readings(memory.file, rows, station, status);
    LONGLONG end = 0;
    fits_get_hduaddrll(memory.file, nullptr, nullptr, &end, &status);
    fits_close_file(memory.file, &status);
    if (status != 0)
        return library_error(status);
    bytes.assign(static_cast<const char *>(memory.bytes), static_cast<std::size_t>(end));
    return "";
}
