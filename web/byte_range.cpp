/*
 * Turns the text of a Range header and a file's size into a first byte and a length. read_range
 * checks the unit and splits the rest at the dash; with nothing before the dash, suffix_range
 * counts back from the file's end. A text that cannot be read falls back to the whole file, and
 * range is written only when the answer is part.
 */
#include "web/byte_range.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>
#include <strings.h>

namespace {

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Digits only, no sign and no blank, and no more than 64 bits hold.
std::optional<std::uint64_t> number(std::string_view text)
{
    std::uint64_t value = 0;
    // from_chars stops without an error at the first character that is no digit, so end must also
    // reach the text's end: 12x is refused.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

range_answer suffix_range(std::uint64_t count, std::uint64_t size, byte_range &range)
{
    if (count == 0 || size == 0)
        return range_answer::unsatisfiable;
    // The last 500 bytes of 1000 start at 500; of a file of 200 they are all 200, from byte 0.
    const std::uint64_t length = count < size ? count : size;
    range = {size - length, length};
    return range_answer::part;
}

} // namespace

range_answer read_range(const char *header, std::uint64_t size, byte_range &range)
{
    constexpr std::string_view UNIT = "bytes=";
    if (!header || std::strlen(header) < UNIT.size() || strncasecmp(header, UNIT.data(), UNIT.size()) != 0)
        return range_answer::whole;
    const std::string_view asked = trimmed(std::string_view(header).substr(UNIT.size()));
    const std::size_t dash = asked.find('-');
    if (asked.find(',') != std::string_view::npos || dash == std::string_view::npos)
        return range_answer::whole;
    const std::string_view first_text = trimmed(asked.substr(0, dash));
    const std::string_view last_text = trimmed(asked.substr(dash + 1));
    if (first_text.empty()) {
        const std::optional<std::uint64_t> count = number(last_text);
        return count ? suffix_range(*count, size, range) : range_answer::whole;
    }
    const std::optional<std::uint64_t> first = number(first_text);
    const std::optional<std::uint64_t> last = last_text.empty() ? std::optional<std::uint64_t>(UINT64_MAX)
                                                                : number(last_text);
    if (!first || !last || *last < *first)
        return range_answer::whole;
    if (*first >= size)
        return range_answer::unsatisfiable;
    // The check above has ruled out size 0, so size - 1 cannot wrap. 100-199 of 150 bytes ends at
    // 149: first 100, length 50.
    const std::uint64_t end = *last < size - 1 ? *last : size - 1;
    range = {*first, end - *first + 1};
    return range_answer::part;
}
