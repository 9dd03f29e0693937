/*
 * Turns a stream's bytes into readings, either each byte as it is or one whole number per LF-ended
 * line. In text mode the bytes collect in a fixed buffer until the LF; the line is then cut into
 * fields, judged against the options, and either added to the caller's readings or filed under its
 * fault until take_rejected collects it. The buffer outlives a call, so a line may be split over
 * several arrivals. Separate counters remember the latest lines above the full scale and what a
 * raw stream's first bytes looked like, for the owner to ask about.
 */
#include "acquisition/stream_parser.h"

#include <algorithm>
#include <vector>

namespace {

// Enough bytes to tell "123\r\n45\r\n..." from a raw stream that happens to hold a few digits.
constexpr std::size_t HINT_BYTES = 16;
// Larger numbers are all alike: above any full scale.
constexpr unsigned long NUMBER_CEILING = 999999999;

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

bool separator(char c)
{
    return c == ',' || c == ';' || c == ' ' || c == '\t';
}

bool textual(unsigned char byte)
{
    return (byte >= '0' && byte <= '9') || byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

std::string_view trimmed(std::string_view line)
{
    while (!line.empty() && blank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && blank(line.back()))
        line.remove_suffix(1);
    return line;
}

// The numbers of a line: runs of blanks, and a comma or semicolon with blanks around it, part them;
// "1,,2" has an empty field, and a separator at the end of the line ("1,2,") none after it.
std::vector<std::string_view> fields_of(std::string_view line)
{
    // The line must come trimmed: a leading blank would give an empty first field. Each round
    // takes a field and the separator after it, so the loop moves on even when the field is empty:
    // "12 , ,7" gives "12", "" and "7". The views point into the line and last no longer than it
    // does.
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t end = at;
        while (end < line.size() && !separator(line[end]))
            ++end;
        fields.push_back(line.substr(at, end - at));
        while (end < line.size() && blank(line[end]))
            ++end;
        if (end < line.size() && (line[end] == ',' || line[end] == ';'))
            ++end;
        while (end < line.size() && blank(line[end]))
            ++end;
        at = end;
    }
    return fields;
}

// The whole number a field is (ever larger ones held at the ceiling), or -1.
long number_of(std::string_view field)
{
    if (field.empty())
        return -1;
    unsigned long number = 0;
    for (const char c : field) {
        // Signs and decimal points are refused too, so "-5" and "3.7" are not numbers here.
        if (c < '0' || c > '9')
            return -1;
        number = std::min(number * 10 + static_cast<unsigned long>(c - '0'), NUMBER_CEILING);
    }
    return static_cast<long>(number);
}

line_verdict fault(line_fault why, unsigned long number = 0)
{
    line_verdict verdict;
    verdict.fault = why;
    verdict.number = number;
    return verdict;
}

line_verdict judge_number(std::string_view field, const stream_options &options)
{
    const long number = number_of(field);
    if (number < 0)
        return fault(line_fault::not_a_number);
    if (number > options.full_scale)
        return fault(line_fault::above_range, static_cast<unsigned long>(number));
    line_verdict verdict;
    verdict.reading = static_cast<int>(number);
    return verdict;
}

bool all_numbers(const std::vector<std::string_view> &fields)
{
    for (const std::string_view field : fields) {
        if (number_of(field) < 0)
            return false;
    }
    return true;
}

} // namespace

line_verdict judge_line(std::string_view line, const stream_options &options)
{
    const std::vector<std::string_view> fields = fields_of(trimmed(line));
    if (options.field > 0) {
        const std::size_t wanted = static_cast<std::size_t>(options.field);
        // With field=2, "12;340;x" reads 340: the other fields are not looked at.
        return fields.size() < wanted ? fault(line_fault::no_field) : judge_number(fields[wanted - 1], options);
    }
    // Without a chosen field, "12,340" is two numbers, while "t,340" and "1,,2" are not a number,
    // as one field fails.
    if (fields.size() > 1)
        return all_numbers(fields) ? fault(line_fault::several_numbers, fields.size()) : fault(line_fault::not_a_number);
    return judge_number(fields.empty() ? std::string_view() : fields[0], options);
}

void stream_parser::feed(const unsigned char *bytes, std::size_t count, steady::time_point arrived,
                         chunk_readings &readings)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (text_) {
            take_text_byte(bytes[i], arrived, readings);
        } else {
            watch_first_bytes(bytes[i]);
            readings.add(bytes[i]);
        }
    }
}

void stream_parser::take_text_byte(unsigned char byte, steady::time_point arrived, chunk_readings &readings)
{
    if (byte == '\n') {
        // end_line still needs the buffer and the too-long mark, so they are cleared after it.
        end_line(arrived, readings);
        restart_line();
    } else if (line_length_ < sizeof line_) {
        line_[line_length_++] = static_cast<char>(byte);
    } else {
        line_too_long_ = true;
    }
}

void stream_parser::end_line(steady::time_point arrived, chunk_readings &readings)
{
    std::string_view line(line_, line_length_);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (trimmed(line).empty() && !line_too_long_)
        return; // a blank line carries nothing, and is no fault either
    // The buffer holds just the start of a line that is too long, and that start could pass for a
    // number, so it is refused unjudged.
    const line_verdict verdict = line_too_long_ ? fault(line_fault::not_a_number) : judge_line(line, options_);
    if (verdict.reading >= 0) {
        readings.add(verdict.reading);
        return;
    }
    // Set even if the chunk holds no reading, so that the reader publishes it all the same.
    if (verdict.fault == line_fault::above_range)
        readings.ends_unreadable = true;
    reject_line(verdict, line, arrived);
}

void stream_parser::reject_line(const line_verdict &verdict, std::string_view shown, steady::time_point arrived)
{
    rejected_lines &rejected = rejected_[static_cast<std::size_t>(verdict.fault)];
    ++rejected.count;
    rejected.newest.assign(shown.data(), shown.size()) += line_too_long_ ? "..." : "";
    rejected.detail = verdict.number;
    if (verdict.fault != line_fault::above_range)
        return;
    // A ring of the last three arrival times: the fourth such line overwrites the first.
    above_range_at_[above_range_lines_++ % BURST] = arrived;
    highest_above_range_ = std::max(highest_above_range_, verdict.number);
}

rejected_lines stream_parser::take_rejected(line_fault fault)
{
    rejected_lines taken;
    // Leaves an empty record behind, so the next count starts at zero; the above-range times and
    // the highest number stay.
    std::swap(taken, rejected_[static_cast<std::size_t>(fault)]);
    return taken;
}

bool stream_parser::above_range_again_and_again(steady::duration window) const
{
    if (above_range_lines_ < BURST)
        return false;
    const steady::time_point newest = above_range_at_[(above_range_lines_ - 1) % BURST];
    // The slot to be overwritten next holds the oldest time. After four lines the newest is in
    // slot 0 (3 % 3) and the oldest in slot 1 (4 % 3).
    const steady::time_point oldest = above_range_at_[above_range_lines_ % BURST];
    return newest - oldest <= window;
}

void stream_parser::watch_first_bytes(unsigned char byte)
{
    // Later bytes cannot change the verdict: a single byte outside digits, blanks and line ends
    // among the first 16 rules text out.
    if (first_bytes_seen_ >= HINT_BYTES)
        return;
    ++first_bytes_seen_;
    first_bytes_textual_ = first_bytes_textual_ && textual(byte);
    first_bytes_have_newline_ = first_bytes_have_newline_ || byte == '\n';
}

bool stream_parser::take_text_hint()
{
    if (hint_given_ || first_bytes_seen_ < HINT_BYTES || !first_bytes_textual_ || !first_bytes_have_newline_)
        return false;
    hint_given_ = true;
    return true;
}
