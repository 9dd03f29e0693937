/*
 * Builds the list of logs, as a page or as JSON, and serves a single log's bytes. Both lists keep
 * the order of the entries they are given, and a file name is escaped for the place it lands in:
 * link, table cell or JSON string. A single log is opened first; its size comes from the status of
 * that open file, and the Range header is judged against that size before a response takes the
 * descriptor over.
 */
#include "web/log_pages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <ctime>

#include "web/byte_range.h"
#include "web/event_text.h"
#include "web/responses.h"

namespace {

// HTTP dates are in GMT whatever the station's zone, hence gmtime_r; serve_log sends this as
// Last-Modified.
std::string http_date(std::time_t when)
{
    std::tm utc;
    gmtime_r(&when, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
}

// Local time, for people reading the table; the JSON list goes through iso_time_of instead.
std::string local_minute(std::time_t when)
{
    std::tm local;
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// Units step at 1024: 1023 gives "1023 B", 1536 gives "1.5 kB" and 1572864 gives "1.5 MB". MB is
// the largest unit, so a bigger log just gets a longer number.
std::string spoken_size(std::uint64_t bytes)
{
    char text[32];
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
        // A plain char may be negative, which std::isalnum does not allow; the unsigned byte also
        // keeps both HEX indexes within 0 to 15. A space, 0x20, becomes %20.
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

std::string log_list_html(const std::vector<listed_log> &logs)
{
    std::string rows;
    // The link is encoded as a URL segment first and for the attribute second. The title keeps the
    // exact byte count, which spoken_size rounds away.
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

} // namespace

std::string log_list_json(const std::vector<listed_log> &logs)
{
    std::string json = "[";
    for (const listed_log &log : logs) {
        // More than the opening bracket means an entry is already there; an empty list gives [].
        if (json.size() > 1)
            json += ',';
        json += "{\"name\":" + json_string(log.name) + ",\"size\":" + std::to_string(log.size) +
                ",\"modified\":" + json_string(iso_time_of(log.modified)) + "}";
    }
    return json + "]";
}

MHD_Result serve_log_list(MHD_Connection *connection, const log_place &logs)
{
    web_answer answer;
    answer.status = MHD_HTTP_OK;
    answer.content_type = "text/html; charset=utf-8";
    answer.body = std::make_shared<const std::string>(log_list_html(list_logs(logs)));
    const response_handle response = response_of(answer);
    if (!response)
        return MHD_NO;
    // Only this page needs the policy, so it is added before queue, which sets just the common
    // headers.
    MHD_add_response_header(response.get(), "Content-Security-Policy", PAGE_POLICY);
    return queue(connection, response.get(), MHD_HTTP_OK, answer.content_type.c_str());
}

MHD_Result serve_log(MHD_Connection *connection, const log_place &logs, const std::string &name)
{
    struct stat status;
    // Until a response takes the descriptor over, each way out below has to close it.
    const int fd = open_log_for_reading(logs, name, status);
    if (fd < 0)
        return queue_text(connection, MHD_HTTP_NOT_FOUND, "no such log");
    const auto size = static_cast<std::uint64_t>(status.st_size);
    byte_range range;
    const range_answer kind =
        read_range(MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_RANGE), size, range);
    if (kind == range_answer::unsatisfiable) {
        close(fd);
        web_answer answer = text_answer(MHD_HTTP_RANGE_NOT_SATISFIABLE, "the log has " + std::to_string(size) + " bytes");
        const response_handle response = response_of(answer);
        if (!response)
            return MHD_NO;
        MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONTENT_RANGE, ("bytes */" + std::to_string(size)).c_str());
        return queue(connection, response.get(), answer.status, answer.content_type.c_str());
    }
    // A whole log goes through the same call as a part. The length stays the size found at
    // opening, so lines appended later are not in this answer.
    if (kind == range_answer::whole)
        range = {0, size};
    // The descriptor is the response's from here on; the server reads it as the socket takes it.
    const response_handle response(MHD_create_response_from_fd_at_offset64(range.length, fd, static_cast<std::int64_t>(range.first)),
                                   MHD_destroy_response);
    // Nobody took the descriptor, so it is closed here; after a success that would take it from
    // under the server.
    if (!response) {
        close(fd);
        return MHD_NO;
    }
    MHD_add_response_header(response.get(), MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes");
    MHD_add_response_header(response.get(), MHD_HTTP_HEADER_LAST_MODIFIED, http_date(status.st_mtime).c_str());
    // The last position is inclusive: first 200 and length 100 in a log of 1000 give "bytes
    // 200-299/1000".
    if (kind == range_answer::part)
        MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONTENT_RANGE,
                                ("bytes " + std::to_string(range.first) + "-" +
                                 std::to_string(range.first + range.length - 1) + "/" + std::to_string(size))
                                    .c_str());
    return queue(connection, response.get(), kind == range_answer::part ? MHD_HTTP_PARTIAL_CONTENT : MHD_HTTP_OK,
                 "text/plain; charset=utf-8");
}
