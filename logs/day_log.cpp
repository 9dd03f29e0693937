/*
 * Sorts log lines into days and gives the days back as readings or as counts. The lines of a log
 * come between begin_log and end_log; add_line parses one, and add_sample finds or opens its day
 * in days_, keeps the reading and narrows the board's range. piece_ points into days_ while one
 * day's readings go on, so code that erases a day must reset or replace it. Once forget_readings
 * has run, take_day gives no readings and the spans are the way back to them.
 */
#include "logs/day_log.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "logs/calendar.h"

namespace {

std::int32_t hundredths_of_day(const flux_time &time)
{
    return ((time.hour * 60 + time.minute) * 60 + time.second) * 100 + time.hundredths;
}

} // namespace

// Needs starts ascending from 0. With starts {0, 3}, five readings and first times 500 and 200,
// the second piece goes first: reading 3 moves to 0 and reading 0 to 2, and a mark on 3 becomes
// one on 0.
void order_pieces(logged_day &day, const std::vector<std::size_t> &starts)
{
    std::vector<day_reading> &readings = day.readings;
    const auto first_time = [&](std::size_t piece) { return readings[starts[piece]].hundredths; };
    std::vector<std::size_t> order(starts.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return first_time(a) < first_time(b); });
    std::vector<day_reading> ordered;
    ordered.reserve(readings.size());
    std::vector<std::size_t> moved_to(readings.size());
    for (std::size_t piece : order) {
        const std::size_t end = piece + 1 < starts.size() ? starts[piece + 1] : readings.size();
        for (std::size_t i = starts[piece]; i < end; ++i) {
            moved_to[i] = ordered.size();
            ordered.push_back(readings[i]);
        }
    }
    for (std::size_t &event : day.events)
        event = moved_to[event];
    std::sort(day.events.begin(), day.events.end());
    readings = std::move(ordered);
}

parsed_line log_line_reader::parse(std::string_view line)
{
    flux_sample sample;
    parsed_line parsed{parser_.parse(line, sample), 0, {}};
    if (parsed.kind != log_line_kind::sample)
        return parsed;
    const flux_date &date = sample.date;
    if (date.year != last_date_.year || date.month != last_date_.month || date.day != last_date_.day) {
        last_date_ = date;
        last_day_ = day_of(sample);
    }
    parsed.day = last_day_;
    parsed.reading = {hundredths_of_day(sample.time), sample.flux,
                      sample.full_scale > 0 ? std::int32_t{sample.full} : NO_BOARD_VALUE};
    parsed.widest_full = sample.full_scale;
    return parsed;
}

void board_range::take(std::int32_t flux, std::int32_t value, int widest)
{
    largest_value_ = std::max(largest_value_, value);
    const double fewest_digits = widest >= 65535 ? 10000 : (widest + 1) / 10.0; // 1000 for four digits
    lowest_ = std::max({lowest_, static_cast<double>(value), fewest_digits});
    highest_ = std::min(highest_, static_cast<double>(widest));
    // A byte of 100 for a value of 1606 gives 255 × 1605.5 / 100.5 = 4073.7 below and 255 × 1606.5
    // / 99.5 = 4117.2 above, so 4095 fits and 2047 does not.
    lowest_ = std::max(lowest_, 255 * (value - 0.5) / (flux + 0.5));
    // At byte 0 the divisor would be negative, and the value bounds nothing from above.
    if (flux > 0)
        highest_ = std::min(highest_, 255 * (value + 0.5) / (flux - 0.5));
}

int board_range::range() const
{
    if (largest_value_ == NO_BOARD_VALUE)
        return 0;
    const bool consistent = lowest_ <= highest_;
    // Runs through 511, 1023 and on to 65535. Bounds of 3000 to 3500 hold none of them and give
    // 3250; crossed bounds with a largest value of 1500 give 2047.
    for (int top = 511; top <= 65535; top = top * 2 + 1) {
        if (consistent ? top >= lowest_ && top <= highest_ : top >= largest_value_)
            return top;
    }
    return consistent ? static_cast<int>(std::lround((lowest_ + highest_) / 2)) : 65535;
}

std::int32_t board_value_of(const day_reading &reading, int full_scale)
{
    if (reading.full != NO_BOARD_VALUE)
        return reading.full;
    // Adding half the divisor rounds flux × full_scale / 255 to the nearest whole number: byte 100
    // at 1023 is 401.2 and gives 401.
    return static_cast<std::int32_t>((reading.flux * 2 * full_scale + 255) / 510);
}

int use_board_values(logged_day &day, int full_scale)
{
    if (full_scale == 0)
        return 255;
    for (day_reading &reading : day.readings)
        reading.flux = board_value_of(reading, full_scale);
    return full_scale;
}

int use_board_values(std::vector<logged_day> &days, int full_scale)
{
    for (logged_day &day : days)
        use_board_values(day, full_scale);
    return full_scale == 0 ? 255 : full_scale;
}

day_log::day_log(day_selection selection, std::size_t most_kept) : selection_(selection), most_kept_(most_kept)
{
    // A count with a fixed last day becomes a plain range: 7 days to day 100 start at 94. From
    // here on a count above 0 means that the end is open.
    if (selection_.count > 0 && selection_.last) {
        selection_.first = *selection_.last - selection_.count + 1;
        selection_.count = 0;
    }
}

bool day_log::may_hold(int first_day, int last_day) const
{
    if (selection_.first && last_day < *selection_.first)
        return false;
    if (selection_.last && first_day > *selection_.last)
        return false;
    // With 7 days up to day 100, a log ending on day 93 is too old and one ending on 94 is not.
    return !(selection_.count > 0 && latest_ && last_day <= *latest_ - selection_.count);
}

void day_log::expect_latest(int day)
{
    if (selection_.count > 0 && (!latest_ || day > *latest_))
        latest_ = day;
}

// With an open range of `count` days, a later day moves the range on and the days it leaves go.
bool day_log::wanted(int day)
{
    if ((selection_.first && day < *selection_.first) || (selection_.last && day > *selection_.last))
        return false;
    if (!latest_ || day > *latest_) {
        latest_ = day;
        if (selection_.count > 0) {
            // Days below the new first one go, and kept_ falls with them so that most_kept_ limits
            // what is still held. piece_ may point at one of them; add_sample, the caller, sets it
            // anew straight after.
            const auto left = days_.lower_bound(day - selection_.count + 1);
            for (auto gone = days_.begin(); gone != left; ++gone)
                kept_ -= gone->second.readings.size();
            days_.erase(days_.begin(), left);
        }
    }
    if (!earliest_ || day < *earliest_)
        earliest_ = day;
    return selection_.count == 0 || day > *latest_ - selection_.count;
}

void day_log::begin_log(std::size_t bytes)
{
    // separator_pending_ is left alone: a mark from a log without readings is still waiting for
    // this one.
    ++logs_begun_;
    log_lines_ = bytes / (SAMPLE_LINE_LENGTH + 1);
    log_has_reading_ = false;
    piece_day_.reset();
    piece_ = nullptr;
    log_last_kept_.reset();
}

void day_log::add_line(std::string_view line, std::uint64_t at)
{
    const parsed_line parsed = reader_.parse(line);
    add(parsed, {logs_begun_ - 1, at, at + line.size() + 1});
}

void day_log::add(const parsed_line &line, const log_span &line_place)
{
    switch (line.kind) {
    case log_line_kind::sample:
        add_sample(line, line_place);
        break;
    case log_line_kind::separator:
        separator_pending_ = true;
        break;
    case log_line_kind::other:
        ++skipped_;
        break;
    }
}

void day_log::add_sample(const parsed_line &line, const log_span &line_place)
{
    const int day = line.day;
    const day_reading &reading = line.reading;
    const bool pending = separator_pending_;
    // Cleared before the day is looked at, so a mark whose reading falls outside the selection
    // goes with it and does not drift to a later reading.
    separator_pending_ = false;
    log_has_reading_ = true;
    // Most readings go on with the piece of the one before, whose day is wanted still: a day
    // leaves the range only when a later one comes.
    if (!piece_ || piece_day_ != day) {
        if (!wanted(day)) {
            // Otherwise end_log could put a mark at the log's end on an earlier, wanted reading.
            log_last_kept_.reset();
            piece_day_.reset();
            piece_ = nullptr;
            return;
        }
        const auto [found, added] = days_.try_emplace(day);
        piece_ = &found->second;
        if (keeps_readings()) { // else the pieces are found again when the day is read again
            if (added)
                piece_->readings.reserve(std::min({log_lines_, MOST_READINGS_A_DAY, most_kept_ - kept_}));
            piece_->piece_starts.push_back(piece_->readings.size());
        }
        piece_day_ = day;
    }
    if (reading.full != NO_BOARD_VALUE)
        range_.take(reading.flux, reading.full, line.widest_full);
    // The count before keep adds one is this reading's index. It counts on after the readings are
    // forgotten, which readings.size() would not.
    log_last_kept_.emplace(day, piece_->placed.readings);
    keep(*piece_, reading, line_place);
    if (pending)
        mark(day, piece_->placed.readings - 1);
}

// A log's readings of a day make one span however often it returns to the day: the day's
// readings are read again from its sample lines of that day alone.
void day_log::keep(gathered_day &into, const day_reading &reading, const log_span &line_place)
{
    ++into.placed.readings;
    std::vector<log_span> &spans = into.placed.spans;
    if (spans.empty() || spans.back().log != line_place.log)
        spans.push_back(line_place);
    else
        spans.back().to = line_place.to;
    // The reading that would pass the limit makes the days drop their readings and is not stored
    // either; its span and count are already noted.
    if (keeps_readings() && kept_ == most_kept_)
        forget_readings();
    if (!keeps_readings())
        return;
    into.readings.push_back(reading);
    ++kept_;
}

void day_log::forget_readings()
{
    forgotten_ = true;
    for (auto &[day, gathered] : days_) {
        gathered.readings.clear();
        gathered.readings.shrink_to_fit();
        gathered.piece_starts.clear();
        gathered.piece_starts.shrink_to_fit();
    }
}

void day_log::end_log()
{
    if (!separator_pending_ || !log_has_reading_)
        return; // a log without readings hands its mark on
    separator_pending_ = false;
    if (log_last_kept_)
        mark(log_last_kept_->first, log_last_kept_->second);
}

void day_log::mark(int day, std::size_t reading)
{
    const auto bucket = days_.find(day);
    if (bucket == days_.end())
        return; // the range has moved past it
    std::vector<std::size_t> &events = bucket->second.placed.events;
    // A last reading with a separator before and after it would be marked twice. A day's marks
    // come in rising order, so comparing with the last one is enough.
    if (events.empty() || events.back() != reading)
        events.push_back(reading);
}

std::optional<std::pair<int, int>> day_log::range() const
{
    const std::optional<int> last = selection_.last ? selection_.last : latest_;
    if (!last)
        return std::nullopt;
    const std::optional<int> first =
        selection_.first ? selection_.first : selection_.count > 0 ? *last - selection_.count + 1 : earliest_;
    return std::make_pair(*first, *last);
}

std::vector<logged_day> day_log::days()
{
    std::vector<logged_day> chosen;
    const std::optional<std::pair<int, int>> selected = range();
    if (!selected)
        return chosen;
    for (int day = selected->first; day <= selected->second; ++day)
        take_day(day, chosen.emplace_back());
    return chosen;
}

bool day_log::take_day(int day, logged_day &into)
{
    into = logged_day{day, {}, {}};
    if (!keeps_readings())
        return false;
    // Erasing the day below would leave piece_ dangling; null makes the next sample look its day
    // up again.
    piece_ = nullptr; // the day is handed over
    const auto found = days_.find(day);
    if (found == days_.end())
        return true;
    gathered_day &from = found->second;
    into.readings = std::move(from.readings);
    into.events = std::move(from.placed.events);
    if (from.piece_starts.size() > 1)
        order_pieces(into, from.piece_starts);
    days_.erase(found);
    return true;
}

// placed outlasts forgotten readings, so the counts hold even then. A day already handed over by
// take_day counts 0.
std::vector<day_count> day_log::counts() const
{
    std::vector<day_count> chosen;
    const std::optional<std::pair<int, int>> selected = range();
    if (!selected)
        return chosen;
    for (int day = selected->first; day <= selected->second; ++day) {
        const day_places *found = places(day);
        chosen.push_back({day, found ? found->readings : 0});
    }
    return chosen;
}

// The pointer holds only until take_day or a moving range erases the day.
const day_places *day_log::places(int day) const
{
    const auto found = days_.find(day);
    return found == days_.end() ? nullptr : &found->second.placed;
}
