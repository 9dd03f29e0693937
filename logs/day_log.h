// The days of the station's logs that a command asks for: their readings and F3 marks, gathered
// line by line without keeping the lines of other days; beyond a day's readings, for a command
// that takes the days one at a time, only where each day's readings lie, so that a month costs no
// more than a day.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "sample/flux_sample.h"
#include "sample/log_line.h"

constexpr double SECONDS_PER_DAY = 86400.0;
constexpr std::int32_t HUNDREDTHS_PER_DAY = 8640000;

// A reading whose line gave no board's value of its own.
constexpr std::int32_t NO_BOARD_VALUE = -1;

struct day_reading {
    std::int32_t hundredths; // of the day, as the log gives it (local time)
    std::int32_t flux;       // the byte, 0 to 255
    std::int32_t full = NO_BOARD_VALUE; // the board's own value, when its range is above 255

    double second() const { return hundredths / 100.0; }
};

// Where some of a day's readings lie: a stretch of a log's bytes, from the start of a line to the
// end of a later one, whose sample lines of that day are those readings in order. Logs are
// numbered in the order they were begun.
struct log_span {
    std::size_t log;
    std::uint64_t from;
    std::uint64_t to;
};

// What a day keeps beside its readings, and instead of them beyond day_log's most_kept: where they
// lie, how many they are, and which carry an F3 mark (by their place in the order the logs gave
// them).
struct day_places {
    std::vector<log_span> spans;
    std::vector<std::size_t> events;
    std::size_t readings = 0;
};

// A selected day and how many readings the logs hold for it.
struct day_count {
    int day;
    std::size_t readings;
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
    int widest_full = 0; // the largest value of as many digits as the board's value (0: none)
};

// The range of the board whose values a log gives, worked out from its lines, which do not say it:
// each line's byte is round(v × 255 / N) of the board's value v (or of the mean behind a v
// rounded), which bounds N from both sides, and the value's digits bound it too.
class board_range {
public:
    void take(std::int32_t flux, std::int32_t value, int widest);
    // The smallest 2^k - 1 (1023, 4095) that every line allows, else the middle of what they allow;
    // for lines that allow none (two boards in one log), the smallest 2^k - 1 above every value.
    // 0 when no line gave a value.
    int range() const;

private:
    double lowest_ = 256;
    double highest_ = 65535;
    std::int32_t largest_value_ = NO_BOARD_VALUE;
};

// The board's values in place of the bytes, for tools that work on the board's scale, when the
// board's range (day_log::full_scale) is not 0: a reading without one (an 8-bit board's, in the
// same log) counts as its byte scaled to the range. The scale's top: the range, or 255.
int use_board_values(std::vector<logged_day> &days, int full_scale);
int use_board_values(logged_day &day, int full_scale);
// A reading on the scale of a board of this range (not 0), as use_board_values takes it.
std::int32_t board_value_of(const day_reading &reading, int full_scale);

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

// Puts a day's pieces (one for each log, or each return to the day within a log; each begins at
// one of starts) in the order of their first readings, each piece's own order kept; the marks
// follow their readings.
void order_pieces(logged_day &day, const std::vector<std::size_t> &starts);

// At the shortest interval, 100 ms, with some to spare for a fast clock.
constexpr std::size_t MOST_READINGS_A_DAY = 870000;

// Gathers the selected days from the logs, given one after another. The F3 mark goes on the
// reading that follows the separator in the same log or, at a log's end, on the log's last reading
// (the separator went into the file of the moment F3 was pressed); a log without any reading hands
// its mark on to the next. Beyond most_kept readings, the days keep only their places
// (day_places), and each day is read again from the logs when it is wanted (log_reader::read_day).
class day_log {
public:
    explicit day_log(day_selection selection, std::size_t most_kept = SIZE_MAX);

    // Whether a log whose sample lines run from first_day to last_day can hold a selected day.
    bool may_hold(int first_day, int last_day) const;
    // A log's last day, known before it is read: an open range then need not keep earlier days.
    void expect_latest(int day);

    // bytes: the log's size when known, so that a day's readings are allocated once.
    void begin_log(std::size_t bytes);
    // at: where the line begins in its log, which places are made of.
    void add_line(std::string_view line, std::uint64_t at = 0);
    void end_log();

    // Whether the days may come to keep only places: a stream must then be kept to be read again.
    bool may_forget_readings() const { return most_kept_ != SIZE_MAX; }
    // Whether they keep their readings still.
    bool keeps_readings() const { return !forgotten_; }

    // Lines that are neither sample nor separator lines.
    std::size_t skipped() const { return skipped_; }
    // The range of the board whose values the selected days' readings give; 0 when none gives one.
    int full_scale() const { return range_.range(); }
    // The selected days, empty ones included, from the first to the last; none when the range is
    // open and no reading was found.
    std::vector<logged_day> days();
    // One of them, taken out when the readings are kept (false, and only the day's number, else).
    bool take_day(int day, logged_day &into);
    // The selected days as days() gives them, with the count of their readings instead.
    std::vector<day_count> counts() const;
    // Where a day's readings lie; null for a day without readings.
    const day_places *places(int day) const;

private:
    struct gathered_day {
        day_places placed;
        std::vector<day_reading> readings;     // while they are kept
        std::vector<std::size_t> piece_starts; // where a new log's (or a new visit's) readings begin
    };

    // The first and last selected day; none when the range is open and no reading was found.
    std::optional<std::pair<int, int>> range() const;
    bool wanted(int day);
    // By reference: a parsed line's fields read back whole, as values, would wait on the stores
    // that wrote them one by one.
    void add(const parsed_line &line, const log_span &line_place);
    void add_sample(const parsed_line &line, const log_span &line_place);
    void keep(gathered_day &into, const day_reading &reading, const log_span &line_place);
    void forget_readings();
    void mark(int day, std::size_t reading);

    day_selection selection_;
    const std::size_t most_kept_;
    std::size_t kept_ = 0;
    bool forgotten_ = false;
    std::optional<int> latest_;
    std::optional<int> earliest_;
    std::map<int, gathered_day> days_;
    std::size_t skipped_ = 0;
    board_range range_;
    log_line_reader reader_; // for lines handed over unparsed

    // The log being read: the day its last reading was of (a new piece starts at another), and
    // where that reading went when it was kept.
    std::size_t logs_begun_ = 0;
    std::size_t log_lines_ = 0; // as many as the size holds
    bool separator_pending_ = false;
    bool log_has_reading_ = false;
    std::optional<int> piece_day_;
    gathered_day *piece_ = nullptr; // that day's, while its readings go on
    std::optional<std::pair<int, std::size_t>> log_last_kept_;
};
