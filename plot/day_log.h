// The days of the station's logs that a command asks for: their readings and F3 marks, gathered
// line by line without keeping the lines of other days.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "sample/flux_sample.h"
#include "sample/log_line.h"

constexpr double SECONDS_PER_DAY = 86400.0;
constexpr std::int32_t HUNDREDTHS_PER_DAY = 8640000;

struct day_reading {
    std::int32_t hundredths; // of the day, as the log gives it (local time)
    std::int32_t flux;

    double second() const { return hundredths / 100.0; }
};

struct logged_day {
    int day = 0; // day number (calendar.h)
    // In the order the log wrote them, which keeps the repeated hour of a change from summer time
    // in sequence; pieces from several logs are put in the order of their first readings.
    std::vector<day_reading> readings;
    std::vector<std::size_t> events; // readings marked by an F3 separator, in order
};

// A log line as the days take it.
struct parsed_line {
    log_line_kind kind;
    int day;             // a sample line's
    day_reading reading; // a sample line's
};

// Parses a log's lines one after another: a day's lines share their date, whose day number is
// worked out once.
class log_line_reader {
public:
    parsed_line parse(std::string_view line);

private:
    log_line_parser parser_;
    flux_date last_date_{}; // of the last sample line, whose day is last_day_
    int last_day_ = 0;
};

// Which days: a range, or the last `count` days up to the latest day found in the logs.
struct day_selection {
    std::optional<int> first; // open: from the earliest day found
    std::optional<int> last;  // open: up to the latest day found
    int count = 0;            // with an open last: so many days ending at the latest day found
};

// Gathers the selected days from the logs, given one after another. The F3 mark goes on the
// reading that follows the separator in the same log or, at a log's end, on the log's last reading
// (the separator went into the file of the moment F3 was pressed); a log without any reading hands
// its mark on to the next.
class day_log {
public:
    explicit day_log(day_selection selection);

    // Whether a log whose sample lines run from first_day to last_day can hold a selected day.
    bool may_hold(int first_day, int last_day) const;
    // A log's last day, known before it is read: an open range then need not keep earlier days.
    void expect_latest(int day);

    // bytes: the log's size when known, so that a day's readings are allocated once.
    void begin_log(std::size_t bytes);
    void add_line(std::string_view line);
    void end_log();

    // Lines that are neither sample nor separator lines.
    std::size_t skipped() const { return skipped_; }
    // The selected days, empty ones included, from the first to the last; none when the range is
    // open and no reading was found.
    std::vector<logged_day> days();

private:
    struct gathered_day {
        std::vector<day_reading> readings;
        std::vector<std::size_t> events;
        std::vector<std::size_t> piece_starts; // where a new log's (or a new visit's) readings begin
    };

    bool wanted(int day);
    void add(const parsed_line &line);
    void add_sample(int day, day_reading reading);
    void mark(int day, std::size_t reading);

    day_selection selection_;
    std::optional<int> latest_;
    std::optional<int> earliest_;
    std::map<int, gathered_day> days_;
    std::size_t skipped_ = 0;
    log_line_reader reader_; // for lines handed over unparsed

    // The log being read: the day its last reading was of (a new piece starts at another), and
    // where that reading went when it was kept.
    std::size_t log_lines_ = 0; // as many as the size holds
    bool separator_pending_ = false;
    bool log_has_reading_ = false;
    std::optional<int> piece_day_;
    gathered_day *piece_ = nullptr; // that day's, while its readings go on
    std::optional<std::pair<int, std::size_t>> log_last_kept_;
};
