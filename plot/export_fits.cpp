#include <fitsio.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "plot/export.h"
#include "plot/export_station.h"
#include "logs/time_zone.h"
#include "station/clock_state.h"
#include "sample/scratch_file.h"
#include "sample/stamp_text.h"

namespace {

// Rows go to the library this many at a time: fewer bytes than its buffers hold, so that each
// column's values land in records it still has.
constexpr std::size_t ROWS_AT_ONCE = 4096;

// The primary header in memory, as CFITSIO grows it.
struct memory_file {
    void *bytes = nullptr;
    std::size_t size = 0;
    fitsfile *file = nullptr;

    // CFITSIO grows the buffer with the std::realloc it is given, so std::free is its match.
    ~memory_file() { std::free(bytes); }
};

// A FITS file open in the library, closed whatever happens.
struct open_fits {
    fitsfile *file = nullptr;

    ~open_fits()
    {
        int ignored = 0;
        if (file)
            fits_close_file(file, &ignored);
    }
    void close(int &status)
    {
        if (file)
            fits_close_file(std::exchange(file, nullptr), &status);
    }
};

// The columns beyond TIME, FLUX and EVENT, as the board and the station give them.
struct column_set {
    int full_scale = 0; // ADU with a board's range
    bool sun = false;   // with the site
    bool flux_sfu = false; // with calibrations
};

// Rows not yet handed to the library.
struct rows {
    std::vector<double> time;
    std::vector<unsigned char> flux;
    std::vector<int> adu;
    std::vector<char> event;
    std::vector<float> sun;
    std::vector<float> flux_sfu; // NaN on a day before the first calibration

    void clear()
    {
        time.clear();
        flux.clear();
        adu.clear();
        event.clear();
        sun.clear();
        flux_sfu.clear();
    }
};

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

void describe_station(fitsfile *file, const station_description &station, const std::vector<day_count> &days,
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

// What the file's origin says in both headers.
struct origin {
    const std::string &name;
    const station_description *station;
    const std::vector<day_count> &days;
};

void describe_origin(fitsfile *file, const origin &from, int &status)
{
    const std::string telescope = !from.name.empty() || !from.station ? from.name : from.station->name;
    if (!telescope.empty())
        write_text(file, "TELESCOP", telescope, "the station", status);
    if (from.station)
        describe_station(file, *from.station, from.days, status);
    write_text(file, "OBJECT", "Sun", "observed object", status);
    describe_clock(file, status);
    write_text(file, "CREATOR", std::string("vantor-export ") + VANTOR_VERSION, "program that wrote this file", status);
    fits_write_date(file, &status);
}

// The last reading's, put in the header when the table is made and again once it is known: an
// update keeps the card where it was.
void describe_end(fitsfile *file, std::int64_t start, double stop, int &status)
{
    fits_update_key_str(file, "DATE-END", iso_utc(start + static_cast<std::int64_t>(stop * 100 + 0.5)).c_str(),
                        "last reading (UTC)", &status);
}

void describe_stop(fitsfile *file, double stop, int &status)
{
    fits_update_key(file, TDOUBLE, "TSTOP", &stop, "last reading, seconds from DATEREF", &status);
}

void describe_time(fitsfile *file, std::int64_t start, int &status)
{
    const std::string first = iso_utc(start);
    write_text(file, "TIMESYS", "UTC", "time scale of TIME and the dates", status);
    write_text(file, "TIMEUNIT", "s", "unit of TIME, TSTART and TSTOP", status);
    write_text(file, "TREFPOS", "TOPOCENTER", "times as the station's clock read them", status);
    write_text(file, "DATEREF", first, "zero point of TIME", status);
    write_text(file, "DATE-OBS", first, "first reading (UTC)", status);
    describe_end(file, start, 0, status);
    double zero = 0;
    fits_write_key(file, TDOUBLE, "TSTART", &zero, "first reading, seconds from DATEREF", &status);
    describe_stop(file, 0, status);
}

struct column {
    const char *name;
    const char *form;
    const char *unit;
    const char *comment;
};

// The columns' texts outlive the table's creation: the board's comment is kept with the table.
std::vector<column> columns_of(column_set set, const std::string &adu_comment)
{
    std::vector<column> columns = {{"TIME", "1D", "s", "seconds from DATE-OBS"},
                                   {"FLUX", "1B", "adu", "reading of the converter, 0 to 255"}};
    if (set.full_scale)
        columns.push_back({"ADU", "1J", "adu", adu_comment.c_str()});
    columns.push_back({"EVENT", "1L", "", "an F3 marker reset before this reading"});
    if (set.sun)
        columns.push_back({"SUN_ELEV", "1E", "deg", "the sun's elevation"});
    if (set.flux_sfu)
        // The solar flux unit in the units FITS knows: 1 sfu = 10**4 Jy (astropy warns at "sfu").
        columns.push_back({"FLUX_SFU", "1E", "10**4 Jy", "the flux in solar flux units, 10**4 Jy"});
    return columns;
}

// The binary table READINGS, its rows added one after another: made with its header when the
// first rows go to the library (the first reading is DATE-OBS), its last reading's time put in
// the header at the end.
class readings_table {
public:
    readings_table(fitsfile *file, column_set set, std::size_t count, const origin &from)
        : file_(file), set_(set), count_(count), from_(from)
    {
    }

    void add(std::int64_t at, const day_reading &reading, bool event, station_columns &more, int &status)
    {
        if (written_ == 0 && rows_.time.empty())
            start_ = at;
        rows_.time.push_back(static_cast<double>(at - start_) / 100.0);
        rows_.flux.push_back(static_cast<unsigned char>(reading.flux));
        if (set_.full_scale)
            rows_.adu.push_back(board_value_of(reading, set_.full_scale));
        rows_.event.push_back(event ? 1 : 0);
        const double flux = set_.full_scale ? rows_.adu.back() : reading.flux;
        if (set_.sun)
            rows_.sun.push_back(static_cast<float>(more.sun_elevation(static_cast<double>(at) / 100.0)));
        if (set_.flux_sfu)
            rows_.flux_sfu.push_back(static_cast<float>(more.flux_sfu(flux).value_or(std::nan(""))));
        if (rows_.time.size() == ROWS_AT_ONCE)
            hand_over(status);
    }

    // The last rows, and the header's end of the readings.
    void finish(int &status)
    {
        const double stop = rows_.time.empty() ? last_ : rows_.time.back();
        hand_over(status);
        describe_end(file_, start_, stop, status);
        describe_stop(file_, stop, status);
        fits_write_chksum(file_, &status);
    }

private:
    void create(int &status)
    {
        const std::string adu_comment = "the board's own reading, 0 to " + std::to_string(set_.full_scale);
        const std::vector<column> columns = columns_of(set_, adu_comment);
        std::vector<char *> names, forms, units;
        for (const column &c : columns) {
            names.push_back(const_cast<char *>(c.name));
            forms.push_back(const_cast<char *>(c.form));
            units.push_back(const_cast<char *>(c.unit));
        }
        fits_create_tbl(file_, BINARY_TBL, static_cast<LONGLONG>(count_), static_cast<int>(columns.size()),
                        names.data(), forms.data(), units.data(), "READINGS", &status);
        for (std::size_t i = 0; i < columns.size(); ++i)
            fits_modify_comment(file_, ("TTYPE" + std::to_string(i + 1)).c_str(), columns[i].comment, &status);
        describe_origin(file_, from_, status);
        describe_time(file_, start_, status);
    }

    void hand_over(int &status)
    {
        if (rows_.time.empty())
            return;
        if (written_ == 0)
            create(status);
        const auto first = static_cast<LONGLONG>(written_ + 1), count = static_cast<LONGLONG>(rows_.time.size());
        fits_write_col(file_, TDOUBLE, 1, first, 1, count, rows_.time.data(), &status);
        fits_write_col(file_, TBYTE, 2, first, 1, count, rows_.flux.data(), &status);
        int next = 3;
        if (set_.full_scale)
            fits_write_col(file_, TINT, next++, first, 1, count, rows_.adu.data(), &status);
        fits_write_col(file_, TLOGICAL, next++, first, 1, count, rows_.event.data(), &status);
        for (std::vector<float> *values : {&rows_.sun, &rows_.flux_sfu}) {
            if (!values->empty())
                fits_write_col(file_, TFLOAT, next++, first, 1, count, values->data(), &status);
        }
        written_ += rows_.time.size();
        last_ = rows_.time.back();
        rows_.clear();
    }

    fitsfile *file_;
    const column_set set_;
    const std::size_t count_;
    const origin from_;
    rows rows_;
    std::size_t written_ = 0;
    std::int64_t start_ = 0; // hundredths since 1970, UTC, of the first reading
    double last_ = 0;        // the time of the last row handed over
};

std::string library_error(int status)
{
    char text[FLEN_STATUS];
    fits_get_errstatus(status, text);
    return text;
}

// The primary HDU, an empty array with the origin in its header, made whole in memory.
int primary_hdu(const origin &from, std::string &bytes)
{
    memory_file memory;
    int status = 0;
    fits_create_memfile(&memory.file, &memory.bytes, &memory.size, 1 << 16, std::realloc, &status);
    fits_create_img(memory.file, BYTE_IMG, 0, nullptr, &status);
    describe_origin(memory.file, from, status);
    fits_write_chksum(memory.file, &status);
    LONGLONG end = 0;
    fits_get_hduaddrll(memory.file, nullptr, nullptr, &end, &status);
    fits_close_file(memory.file, &status);
    if (status == 0)
        bytes.assign(static_cast<const char *>(memory.bytes), static_cast<std::size_t>(end));
    return status;
}

int write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t step = ::write(fd, bytes.data(), bytes.size());
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return step == 0 ? EIO : errno;
        bytes.remove_prefix(static_cast<std::size_t>(step));
    }
    return 0;
}

std::string cannot_keep(const std::string &path, int error)
{
    return "cannot make " + path + " in " + scratch_directory() + " first (" + std::strerror(error) +
           "); set TMPDIR to a directory with room";
}

// Where the library writes the file, which it reads back for its checksums: the output's own
// temporary file, or for an output written in place (a pipe, a device), a scratch file copied into
// it once whole. The file begins with the primary HDU, since the library opens no empty file.
class fits_place {
public:
    explicit fits_place(output_file &output, const std::string &path) : output_(output), path_(path) {}

    std::string begin(const std::string &primary)
    {
        if (output_.temporary_descriptor() >= 0)
            return output_.write(primary);
        int error = 0;
        scratch_ = scratch_file(error);
        if (error == 0)
            error = write_all(scratch_.get(), primary);
        return error == 0 ? "" : cannot_keep(path_, error);
    }

    // The file's name for the library.
    std::string name() const
    {
        return "/proc/self/fd/" + std::to_string(scratch_.is_open() ? scratch_.get() : output_.temporary_descriptor());
    }

    // The scratch file's bytes into the output.
    std::string hand_over()
    {
        std::string buffer(1 << 20, '\0');
        for (off_t at = 0; scratch_.is_open();) {
            const ssize_t got = pread(scratch_.get(), buffer.data(), buffer.size(), at);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return cannot_keep(path_, errno);
            if (got == 0)
                break;
            if (const std::string wrong = output_.write(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
                !wrong.empty())
                return wrong;
            at += got;
        }
        return "";
    }

private:
    output_file &output_;
    const std::string &path_;
    descriptor scratch_;
};

// The days' rows, a day read at a time; "" or why a day could not be read.
std::string add_days(const std::vector<day_count> &days, log_reader &logs, station_columns &more,
                     readings_table &table, int &status)
{
    local_clock clock;
    logged_day day;
    for (std::size_t d = 0; d < days.size() && status == 0; ++d) {
        if (const std::string wrong = logs.read_day(days[d].day, day); !wrong.empty())
            return wrong;
        more.begin_day(day.day);
        std::size_t next_event = 0;
        for (std::size_t i = 0; i < day.readings.size(); ++i) {
            const bool event = next_event < day.events.size() && day.events[next_event] == i;
            next_event += event;
            table.add(clock.at(day.day, day.readings[i].hundredths).hundredths, day.readings[i], event, more, status);
        }
    }
    return "";
}

} // namespace

std::string write_fits(const std::vector<day_count> &days, log_reader &logs, const std::string &name,
                       const station_description *station, int full_scale, output_file &output,
                       const std::string &path)
{
    const auto cannot_make = [&path](int status) {
        return "cannot make the FITS file " + path + " (" + library_error(status) + ")";
    };
    const origin from{name, station, days};
    std::string primary;
    if (const int status = primary_hdu(from, primary))
        return cannot_make(status);
    fits_place place(output, path);
    if (const std::string wrong = place.begin(primary); !wrong.empty())
        return wrong;
    open_fits fits;
    int status = 0;
    fits_open_diskfile(&fits.file, place.name().c_str(), READWRITE, &status);
    const station_description undescribed;
    station_columns more(station ? *station : undescribed);
    std::size_t count = 0;
    for (const day_count &day : days)
        count += day.readings;
    readings_table table(fits.file, {full_scale, more.has_sun(), more.has_flux()}, count, from);
    if (const std::string wrong = add_days(days, logs, more, table, status); !wrong.empty())
        return wrong;
    table.finish(status);
    fits.close(status);
    if (status != 0)
        return cannot_make(status);
    return place.hand_over();
}
