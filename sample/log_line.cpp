/*
 * Turns samples into log lines and log lines back into samples. Writing takes the stamp text and
 * adds the flux and, for a range above 255, a zero-padded board value. Reading checks length and
 * punctuation first, then the board value, the date and the time, and touches the caller's sample
 * only once they have all passed. A parser carries the last date text and its verdict from line to
 * line, so two threads must not share one.
 */
#include "sample/log_line.h"

#include <cstdio>

#include "sample/stamp_text.h"

namespace {

// The 2 taken off are the line end and the terminating NUL, as parse compares lines without their
// end.
constexpr std::string_view SEPARATOR_TEXT(SEPARATOR_LINE, sizeof SEPARATOR_LINE - 2);
// The largest board value a sample holds (max=65535).
constexpr int LARGEST_BOARD_VALUE = 65535;

// The digits at text[at, at + count) as a number, or -1 when any is not a digit.
int digits(std::string_view text, std::size_t at, std::size_t count)
{
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        // Unsigned, so a character below '0' wraps to a huge number and the one comparison refuses
        // it too.
        const unsigned digit = static_cast<unsigned char>(text[i]) - unsigned{'0'};
        if (digit > 9)
            return -1;
        value = value * 10 + static_cast<int>(digit);
    }
    return value;
}

int days_in_month(int year, int month)
{
    constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // month indexes the table, so it must be 1 to 12 already.
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

bool punctuated(std::string_view line)
{
    // Reads up to index 22, so the line's length must be checked first.
    return line[4] == '-' && line[7] == '-' && line[10] == ' ' && line[13] == ':' && line[16] == ':' &&
           line[19] == ':' && line[22] == ' ';
}

// " 0526" after the flux: the value and the largest of as many digits; false when it is not one.
bool board_value(std::string_view field, int &value, int &widest)
{
    const auto count = static_cast<int>(field.size()) - 1;
    if (field[0] != ' ' || count < FEWEST_FULL_DIGITS || count > MOST_FULL_DIGITS)
        return false;
    value = digits(field, 1, static_cast<std::size_t>(count));
    // Indexed by digit count: " 0526" has 4 digits, so widest is 9999. Five digits can reach
    // 99999, hence the upper check below.
    constexpr int WIDEST[] = {999, 9999, LARGEST_BOARD_VALUE};
    widest = WIDEST[count - FEWEST_FULL_DIGITS];
    return value >= 0 && value <= LARGEST_BOARD_VALUE;
}

} // namespace

int full_digits(int full_scale)
{
    int digits = 0;
    for (int rest = full_scale; rest > 0; rest /= 10)
        ++digits;
    return full_scale > 255 ? digits : 0;
}

int format_log_line(const flux_sample &sample, char (&buffer)[LOG_LINE_SIZE])
{
    char stamp[STAMP_TEXT_SIZE];
    format_stamp(sample, stamp);
    const int digits = full_digits(sample.full_scale);
    if (digits == 0)
        return std::snprintf(buffer, sizeof buffer, "%s %03d\n", stamp, static_cast<int>(sample.flux));
    // The width comes from the range: 526 on a board of 1023 is written "0526".
    return std::snprintf(buffer, sizeof buffer, "%s %03d %0*d\n", stamp, static_cast<int>(sample.flux), digits,
                         static_cast<int>(sample.full));
}

log_line_kind parse_log_line(std::string_view line, flux_sample &sample)
{
    return log_line_parser().parse(line, sample);
}

log_line_kind log_line_parser::parse(std::string_view line, flux_sample &sample)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line == SEPARATOR_TEXT)
        return log_line_kind::separator;
    if (line.size() < SAMPLE_LINE_LENGTH || !punctuated(line))
        return log_line_kind::other;
    int full = 0, widest_full = 0;
    if (line.size() > SAMPLE_LINE_LENGTH && !board_value(line.substr(SAMPLE_LINE_LENGTH), full, widest_full))
        return log_line_kind::other;
    const std::string_view date_text = line.substr(0, sizeof date_text_);
    // Before the first line the kept text is all NULs, which no punctuated line matches. A refused
    // date is kept as well, so its repeats are refused without parsing.
    if (date_text != std::string_view(date_text_, sizeof date_text_)) {
        date_text.copy(date_text_, sizeof date_text_);
        const int year = digits(line, 0, 4), month = digits(line, 5, 2), day = digits(line, 8, 2);
        // The month is checked before days_in_month uses it.
        date_valid_ = year >= 0 && month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
        if (date_valid_)
            date_ = {static_cast<int16_t>(year), static_cast<int8_t>(day), static_cast<int8_t>(month)};
    }
    const int hour = digits(line, 11, 2), minute = digits(line, 14, 2), second = digits(line, 17, 2);
    const int hundredths = digits(line, 20, 2), flux = digits(line, 23, 3);
    // A negative number means a character that was no digit. Second 60 passes, as a leap second
    // has it; two digits cannot exceed 99 hundredths.
    if (!date_valid_ || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60 ||
        hundredths < 0 || flux < 0 || flux > 255)
        return log_line_kind::other;
    sample.date = date_;
    sample.time = {static_cast<uint8_t>(minute), static_cast<uint8_t>(hour), static_cast<uint8_t>(hundredths),
                   static_cast<uint8_t>(second)};
    sample.flux = flux;
    sample.full = static_cast<uint16_t>(full);
    sample.full_scale = static_cast<uint16_t>(widest_full);
    return log_line_kind::sample;
}
