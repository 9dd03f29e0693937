/*
 * Decides once whether a stream is text or raw, from its bytes and from the time since its first
 * byte. Each arrival is checked against the clock, then judged byte by byte until something
 * settles the kind. Once settled, the kind stays: later bytes, clock checks and restarts leave it
 * alone.
 */
#include "acquisition/stream_detection.h"

namespace {

constexpr std::size_t TEXT_LINES = 3;
constexpr std::chrono::seconds UNDECIDED_LIMIT{2};
constexpr std::chrono::seconds SLOW_LINES_LIMIT{15};

bool printable_or_tab(unsigned char byte)
{
    return (byte >= 0x20 && byte <= 0x7E) || byte == '\t';
}

} // namespace

void kind_detector::feed(const unsigned char *bytes, std::size_t count, steady::time_point arrived)
{
    if (count == 0 || kind_ != stream_kind::undecided)
        return;
    // The clock comes before the bytes: with no line ended, an arrival 2.5 s after the first byte
    // makes the stream raw, even if it would have completed a line.
    look_at_clock(arrived);
    if (!started_) {
        started_ = true;
        first_byte_at_ = arrived;
    }
    for (std::size_t i = 0; i < count && kind_ == stream_kind::undecided; ++i)
        judge(bytes[i]);
}

void kind_detector::look_at_clock(steady::time_point now)
{
    if (kind_ != stream_kind::undecided || !started_)
        return;
    const steady::duration undecided = now - first_byte_at_;
    if (undecided >= (complete_lines_ > 0 ? SLOW_LINES_LIMIT : UNDECIDED_LIMIT))
        kind_ = stream_kind::raw;
}

void kind_detector::restart()
{
    if (kind_ == stream_kind::undecided)
        *this = kind_detector{};
}

void kind_detector::judge(unsigned char byte)
{
    if (after_cr_ && byte != '\n') {
        kind_ = stream_kind::raw; // a CR that ends no line
        return;
    }
    if (byte == '\n')
        end_line();
    else if (byte == '\r')
        after_cr_ = true;
    else if (printable_or_tab(byte))
        line_has_text_ = line_has_text_ || (byte != ' ' && byte != '\t');
    else
        kind_ = stream_kind::raw;
}

// Only lines with something on them count: a raw reading of 10 is a newline byte.
void kind_detector::end_line()
{
    // The count goes up only for a line with text, so blank lines neither help nor reset it.
    if (line_has_text_ && ++complete_lines_ == TEXT_LINES)
        kind_ = stream_kind::text;
    line_has_text_ = false;
    after_cr_ = false;
}
