/*
 * Turns the days' readings into CSV lines, gathered in one text that goes to the output whenever
 * it reaches a megabyte. The header goes in first, then each day is read and added in turn, and a
 * last write sends the remainder. The station's columns are told of a day before its lines are
 * made. The first error message ends the export and is returned.
 */
#include "plot/export.h"

#include <optional>

#include "logs/calendar.h"
#include "plot/export_station.h"
#include "logs/time_zone.h"
#include "sample/stamp_text.h"

namespace {

// The lines go out a megabyte at a time.
constexpr std::size_t WRITTEN_AT_ONCE = 1 << 20;

// "YYYY-MM-DDTHH:MM:SS.hh+HH:MM" of a reading of the day whose midnight is day_calendar.
char *time_and_offset(char *at, std::tm day_calendar, std::int32_t hundredths, int offset)
{
    // 3690327 hundredths are 36903 seconds, 10:15:03, with 27 left for the fraction.
    const int seconds = hundredths / 100;
    day_calendar.tm_hour = seconds / 3600;
    day_calendar.tm_min = seconds / 60 % 60;
    day_calendar.tm_sec = seconds % 60;
    return put_zone_offset(put_iso_time(at, day_calendar, hundredths % 100), offset);
}

// ",131" (",0" to ",65535").
char *put_number(char *at, int number)
{
    *at++ = ',';
    char digits[5];
    int count = 0;
    // Digits come lowest first, 407 as 7, 0, 4, and the loop below turns them round. Testing after
    // the first digit lets 0 still write one.
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0 && count < 5);
    while (count > 0)
        *at++ = digits[--count];
    return at;
}

char *flux_and_event(char *at, int flux, std::optional<int> adu, bool event)
{
    at = put_number(at, flux);
    if (adu)
        at = put_number(at, *adu);
    *at++ = ',';
    *at++ = event ? '1' : '0';
    *at++ = '\n';
    return at;
}

// The lines of the days, written out a megabyte at a time.
class csv_lines {
public:
    csv_lines(const station_description *station, int full_scale, output_file &output)
        : more_(station ? *station : undescribed_), full_scale_(full_scale), output_(output)
    {
        text_.reserve(WRITTEN_AT_ONCE + 64 + CSV_FIELDS_SIZE);
    }

    // Replaces whatever text is held, so it has to come before the first day.
    void add_header(const station_description *station, const std::vector<day_count> &days)
    {
        text_ = (station ? csv_comments(*station, days) : "") +
                (full_scale_ ? "time,flux,adu,event" : "time,flux,event") + more_.csv_header() + "\n";
    }

    std::string add_day(const logged_day &day)
    {
        more_.begin_day(day.day);
        const std::tm day_calendar = calendar_of_day(day.day);
        std::size_t next_event = 0;
        for (std::size_t i = 0; i < day.readings.size(); ++i) {
            // The day's events are indexes into its readings, in ascending order, so one cursor is
            // enough: with events 2 and 5, reading 2 gets the mark and the cursor waits for 5.
            const bool event = next_event < day.events.size() && day.events[next_event] == i;
            next_event += event;
            add_line(day.day, day_calendar, day.readings[i], event);
            if (text_.size() >= WRITTEN_AT_ONCE)
                if (const std::string wrong = finish(); !wrong.empty())
                    return wrong;
        }
        return "";
    }

    // Writes what is left.
    std::string finish()
    {
        // The text is emptied even when the write failed; the callers stop at the error.
        const std::string wrong = output_.write(text_);
        text_.clear();
        return wrong;
    }

private:
    void add_line(int day, const std::tm &day_calendar, const day_reading &reading, bool event)
    {
        // The put functions check no bounds, so the line must fit: time and offset take 28
        // characters, two numbers up to 12, the event and newline 3, within the 64; the rest is
        // for the station's fields.
        char line[64 + CSV_FIELDS_SIZE];
        const instant at = clock_.at(day, reading.hundredths);
        char *end = time_and_offset(line, day_calendar, reading.hundredths, at.offset);
        const std::optional<int> adu =
            full_scale_ ? std::optional<int>(board_value_of(reading, full_scale_)) : std::nullopt;
        end = flux_and_event(end, reading.flux, adu, event);
        // Starts on the newline just written, so that the station's fields follow the event on the
        // same line. They are worked out from the board's value where there is one, else from the
        // flux.
        end = more_.put_csv(end - 1, static_cast<double>(at.hundredths) / 100.0, adu.value_or(reading.flux));
        text_.append(line, static_cast<std::size_t>(end - line));
    }

    // Declared before more_, which may be built from it: members are initialised in order of
    // declaration.
    const station_description undescribed_;
    station_columns more_;
    const int full_scale_;
    output_file &output_;
    local_clock clock_;
    std::string text_;
};

} // namespace

std::string write_csv(const std::vector<day_count> &days, log_reader &logs, const station_description *station,
                      int full_scale, output_file &output)
{
    csv_lines lines(station, full_scale, output);
    lines.add_header(station, days);
    logged_day day;
    for (const day_count &count : days) {
        if (const std::string wrong = logs.read_day(count.day, day); !wrong.empty())
            return wrong;
        if (const std::string wrong = lines.add_day(day); !wrong.empty())
            return wrong;
    }
    // Writes the last lines, short of a megabyte; with no days, just the header.
    return lines.finish();
}
