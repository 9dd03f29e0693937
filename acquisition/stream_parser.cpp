#include "acquisition/stream_parser.h"

namespace {

// Enough bytes to tell "123\r\n45\r\n..." from a raw stream that happens to hold a few digits.
constexpr std::size_t HINT_BYTES = 16;

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

bool textual(unsigned char byte)
{
    return (byte >= '0' && byte <= '9') || byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

} // namespace

int parse_reading_line(const char *line, std::size_t length)
{
    std::size_t begin = 0;
    std::size_t end = length;
    while (begin < end && blank(line[begin]))
        ++begin;
    while (end > begin && blank(line[end - 1]))
        --end;
    if (begin == end || end - begin > 3)
        return -1;
    int number = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return -1;
        number = number * 10 + (line[i] - '0');
    }
    return number <= 255 ? number : -1;
}

void stream_parser::feed(const unsigned char *bytes, std::size_t count, const std::function<void(int)> &take)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (text_) {
            take_text_byte(bytes[i], take);
        } else {
            watch_first_bytes(bytes[i]);
            take(bytes[i]);
        }
    }
}

void stream_parser::take_text_byte(unsigned char byte, const std::function<void(int)> &take)
{
    if (byte == '\n') {
        end_line(take);
        line_length_ = 0;
        line_too_long_ = false;
    } else if (line_length_ < sizeof line_) {
        line_[line_length_++] = static_cast<char>(byte);
    } else {
        line_too_long_ = true;
    }
}

void stream_parser::end_line(const std::function<void(int)> &take)
{
    std::size_t filled = 0;
    while (filled < line_length_ && blank(line_[filled]))
        ++filled;
    if (filled == line_length_ && !line_too_long_)
        return; // a blank line carries nothing, and is no fault either
    const int reading = line_too_long_ ? -1 : parse_reading_line(line_, line_length_);
    if (reading >= 0)
        take(reading);
    else
        ignore_line();
}

void stream_parser::ignore_line()
{
    std::size_t shown = line_length_;
    if (shown > 0 && line_[shown - 1] == '\r')
        --shown;
    if (ignored_++ == 0)
        ignored_example_.assign(line_, shown) += line_too_long_ ? "..." : "";
}

std::size_t stream_parser::take_ignored(std::string &example)
{
    const std::size_t count = ignored_;
    example = ignored_example_;
    ignored_ = 0;
    ignored_example_.clear();
    return count;
}

void stream_parser::watch_first_bytes(unsigned char byte)
{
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
