/*
 * Renders the list of logs as JSON or as an HTML table, and works out which bytes of a log a Range
 * header asks for. The two renderers only build strings from the entries they are given, in that
 * order, and read_range only does arithmetic on the size it is given, so no file is opened here
 * and no state is kept between calls. A header that cannot be used leads to the whole file, not to
 * an error.
 */
#include "web/log_pages.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <strings.h>

#include "sample/stamp_text.h"
#include "web/event_text.h"

namespace {

std::string local_minute(std::time_t when)
{
    std::tm local;
    // The _r form fills the caller's own struct, where localtime would share one static result
    // between threads.
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

std::string spoken_size(std::uint64_t bytes)
{
    char text[32];
    // Steps of 1024: 1023 gives "1023 B", 1536 gives "1.5 kB" and 1572864 gives "1.5 MB", which is
    // the largest unit.
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1024);
    else
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024 * 1024));
    return text;
}

// Every byte but the unreserved ones as %XX: a name is a path segment of the link.
std::string url_segment(const std::string &name)
{
    static const char HEX[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : name) {
        // A plain char may be negative for bytes above 127, which isalnum does not accept and
        // which would index HEX below its start. As unsigned, the UTF-8 bytes C3 A9 become %C3%A9.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += HEX[byte >> 4];
            encoded += HEX[byte & 15];
        }
    }
    return encoded;
}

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
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character that is no digit, so "12x" yields 12 with
    // end at the x; only comparing end with the end of the text rejects it.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

range_answer suffix_range(std::uint64_t count, std::uint64_t size, byte_range &range)
{
    if (count == 0 || size == 0)
        return range_answer::unsatisfiable;
    // The last count bytes: 500 of a 2000-byte log gives first 1500, length 500. A count above the
    // size gives the whole log as a part, and the subtraction cannot wrap.
    const std::uint64_t length = count < size ? count : size;
    range = {size - length, length};
    return range_answer::part;
}
} // namespace

std::string log_list_json(const std::vector<listed_log> &logs)
{
    std::string json = "[";
    for (const listed_log &log : logs) {
        // Only the opening bracket is there before the first entry, so that one gets no comma.
        if (json.size() > 1)
            json += ',';
        json += "{\"name\":" + json_string(log.name) + ",\"size\":" + std::to_string(log.size) +
                ",\"modified\":" + json_string(iso_time_of(log.modified)) + "}";
    }
    return json + "]";
}

std::string log_list_html(const std::vector<listed_log> &logs)
{
    std::string rows;
    // The name is encoded twice for the link, as a path segment and then as an attribute value,
    // but only escaped for HTML where it is shown.
    for (const listed_log &log : logs)
        rows += "<tr><td><a href=\"/logs/" + html_escape(url_segment(log.name)) + "\">" + html_escape(log.name) +
                "</a></td><td title=\"" + std::to_string(log.size) + " bytes\">" + spoken_size(log.size) +
                "</td><td>" + local_minute(log.modified) + "</td></tr>\n";
    if (logs.empty())
        rows = "<tr><td colspan=\"3\">No log yet: logging writes the first.</td></tr>\n";
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>vantor: logs</title><link rel=\"icon\" href=\"data:,\"><link rel=\"stylesheet\" href=\"/station.css\">"
           "</head><body><main><h1>The station's logs</h1><p><a href=\"/\">Back to the station</a> · "
           "<a href=\"/logs.json\">as JSON</a></p>\n<table class=\"logs\"><thead><tr><th>file</th><th>size</th>"
           "<th>last written</th></tr></thead><tbody>\n" +
           rows + "</tbody></table></main></body></html>\n";
}

// Sorts the header into three cases: "-n" for the last n bytes, "a-" from a to the end, and "a-b"
// with both ends included. The range is written only when the answer is part.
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
        // "bytes=-" has no count either, so it is malformed and gets the whole file.
        return count ? suffix_range(*count, size, range) : range_answer::whole;
    }
    const std::optional<std::uint64_t> first = number(first_text);
    // An open end counts as the largest number, which the clipping below brings down to the last
    // byte.
    const std::optional<std::uint64_t> last = last_text.empty() ? std::optional<std::uint64_t>(UINT64_MAX)
                                                                : number(last_text);
    if (!first || !last || *last < *first)
        return range_answer::whole;
    // An empty log always ends here, since every first is at least 0; size - 1 below therefore
    // cannot wrap.
    if (*first >= size)
        return range_answer::unsatisfiable;
    // Last is inclusive: "bytes=900-5000" of 1000 bytes ends at 999, so the length is 100.
    const std::uint64_t end = *last < size - 1 ? *last : size - 1;
    range = {*first, end - *first + 1};
    return range_answer::part;
}
