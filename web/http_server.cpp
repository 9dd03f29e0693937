#include "web/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

#include "logs/calendar.h"
#include "sample/escape.h"
#include "web/day_answers.h"
#include "web/event_hub.h"
#include "web/pictures.h"
#include "web_page_files.h" // made from web/page/ by web/embed_page.cmake

struct http_server::tracked_connection {
    int fd;
    bool admitted = false; // one of the clients the station serves at once, from its first request
    bool awaiting = true;  // its request has not been answered: the time for it runs
    steady::time_point since;
    bool cut = false;
};

// A request's own state, from its first call of the handler to its end.
struct web_request {
    bool head = false;
    bool answered = false; // a response is queued, or the request waits for one
    bool waiting = false;  // suspended until another thread has filled in the answer
    web_answer answer;
};

struct http_server::calls {
    static MHD_Result answer_request(void *server, MHD_Connection *connection, const char *url, const char *method,
                                     const char *version, const char *upload, std::size_t *upload_size,
                                     void **request);
    static void request_completed(void *server, MHD_Connection *connection, void **request,
                                  MHD_RequestTerminationCode why);
    static void connection_changed(void *server, MHD_Connection *connection, void **socket,
                                   MHD_ConnectionNotificationCode change);
    static MHD_Result refuse_at_once(http_server &server, MHD_Connection *connection, const char *url,
                                     const char *method, web_request &request);
    static MHD_Result route(http_server &server, MHD_Connection *connection, const std::string &url,
                            web_request &request);
};

namespace {

// The library would hand on a name decoded with a NUL in it (%00) as a C string cut at the NUL,
// so that /logs/flux.log%00.txt would be checked, and served, as /logs/flux.log. Such a name is
// emptied whole instead: no request asks for an empty one, and route refuses it.
std::size_t unescape_refusing_nul(void *, MHD_Connection *, char *text)
{
    const std::size_t length = MHD_http_unescape(text);
    if (std::memchr(text, '\0', length) == nullptr)
        return length;
    text[0] = '\0';
    return 0;
}

// A kernel buffer per client beyond which its socket counts as full: a client that reads nothing
// holds no more of the station's memory than this and the hub's share.
constexpr int SEND_BUFFER_BYTES = 256 * 1024;
// Each connection's own memory: the request's headers are read into it.
constexpr std::size_t CONNECTION_MEMORY = 32 * 1024;
constexpr std::size_t STREAM_BLOCK = 16 * 1024;
// Connections held at once, in all: an idle one costs a descriptor and its memory above, so a few
// hundred (16 MiB at most) are only memory. At most half the open-file limit (1024 by default):
// the rest stays the station's own, for its log, board and pictures and the logs read for plots.
constexpr rlim_t MOST_CONNECTIONS = 512;

// ---- the listening socket, bound before the server starts, so that a port that cannot be had is
// refused there, in the station's own words

// Room for the clients arriving at once, past which the kernel turns them away.
constexpr int PENDING_CONNECTIONS = 64;

std::string reason_of(int error)
{
    switch (error) {
    case EADDRINUSE:
        return "the port is in use, by another station or another program";
    case EACCES:
        return "ports below 1024 need root; take 8080, say";
    case EADDRNOTAVAIL:
        return "not an address of this computer";
    default:
        return std::strerror(error);
    }
}

int bound_port(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in *>(&address)->sin_port);
}

struct listening_socket {
    int fd = -1;
    bool ipv6 = false;
    int port = 0; // as bound: the one the system chose for port 0
    std::string error; // why not, when fd is -1
};

// address: numeric IPv4 or IPv6. An IPv6 wildcard ("::") takes IPv4 clients too.
listening_socket listen_on(const std::string &address, int port)
{
    listening_socket result;
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<std::uint16_t>(port));
    } else if (inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<std::uint16_t>(port));
        result.ipv6 = true;
    } else {
        result.error = "not a numeric address";
        return result;
    }
    const int fd = socket(result.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        result.error = std::strerror(errno);
        return result;
    }
    // A station that restarts at once finds its port free, though the last run's connections linger.
    const int on = 1;
    const int off = 0;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (result.ipv6)
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    const bool bound = result.ipv6 ? bind(fd, reinterpret_cast<sockaddr *>(&v6), sizeof v6) == 0
                                   : bind(fd, reinterpret_cast<sockaddr *>(&v4), sizeof v4) == 0;
    if (!bound || listen(fd, PENDING_CONNECTIONS) != 0) {
        result.error = reason_of(errno);
        close(fd);
        return result;
    }
    result.fd = fd;
    result.port = bound_port(fd);
    return result;
}


unsigned connections_within_open_files()
{
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return MOST_CONNECTIONS;
    return static_cast<unsigned>(std::min(files.rlim_cur / 2, MOST_CONNECTIONS));
}

std::optional<std::uint64_t> sequence_number(const char *text)
{
    if (!text)
        return std::nullopt;
    std::uint64_t number = 0;
    const char *end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, number);
    if (*text == '\0' || error != std::errc() || stop != end)
        return std::nullopt;
    return number;
}

struct header_sum {
    std::size_t bytes = 0;
};

MHD_Result add_header_size(void *sum, MHD_ValueKind, const char *key, const char *value)
{
    static_cast<header_sum *>(sum)->bytes += std::strlen(key) + (value ? std::strlen(value) : 0) + 4;
    return MHD_YES;
}

// The request line and the headers as they came, near enough: the arguments stand for the query.
std::size_t request_size(MHD_Connection *connection, const char *url, const char *method)
{
    header_sum sum;
    sum.bytes = std::strlen(method) + std::strlen(url) + 12;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, add_header_size, &sum);
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, add_header_size, &sum);
    return sum.bytes;
}

// ---- answers

// What the station's own pages may load: their own scripts, styles and pictures, nothing else.
constexpr const char PAGE_POLICY[] =
    "default-src 'self'; img-src 'self' data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

using response_handle = std::unique_ptr<MHD_Response, void (*)(MHD_Response *)>;

void free_shared_body(void *body)
{
    delete static_cast<std::shared_ptr<const std::string> *>(body);
}

// The answer's body, shared rather than copied: a picture goes to every client that asks for it.
response_handle response_of(const web_answer &answer)
{
    static const auto nothing = std::make_shared<const std::string>();
    auto *body = new std::shared_ptr<const std::string>(answer.body ? answer.body : nothing);
    MHD_Response *response = MHD_create_response_from_buffer_with_free_callback_cls(
        (*body)->size(), const_cast<char *>((*body)->data()), free_shared_body, body);
    if (!response)
        delete body;
    return {response, MHD_destroy_response};
}

// Queues the response with its type, its caching and the type's no-sniffing.
MHD_Result queue(MHD_Connection *connection, MHD_Response *response, unsigned status, const char *type,
                 const char *cache = "no-cache")
{
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, cache);
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    return MHD_queue_response(connection, status, response);
}

// closing: the connection ends after it (a client refused, or one that sent what was not asked for).
MHD_Result queue_answer(MHD_Connection *connection, const web_answer &answer, bool closing = false)
{
    const response_handle response = response_of(answer);
    if (!response)
        return MHD_NO;
    if (answer.retry_after)
        MHD_add_response_header(response.get(), MHD_HTTP_HEADER_RETRY_AFTER, std::to_string(answer.retry_after).c_str());
    if (closing)
        MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONNECTION, "close");
    return queue(connection, response.get(), answer.status, answer.content_type.c_str());
}

MHD_Result queue_text(MHD_Connection *connection, unsigned status, const std::string &text, bool closing = false)
{
    return queue_answer(connection, text_answer(status, text), closing);
}

MHD_Result queue_json(MHD_Connection *connection, std::string json)
{
    web_answer answer;
    answer.status = MHD_HTTP_OK;
    answer.content_type = "application/json";
    answer.body = std::make_shared<const std::string>(std::move(json));
    return queue_answer(connection, answer);
}

// ---- the page and its parts

const page_file *find_page_file(std::string_view path)
{
    const auto found = std::find_if(std::begin(PAGE_FILES), std::end(PAGE_FILES),
                                    [path](const page_file &file) { return file.path == path; });
    return found == std::end(PAGE_FILES) ? nullptr : found;
}

// "Sonnenwacht (DL0ABC)": the station as its file names it, or "vantor".
std::string station_title(const station_description &station)
{
    if (station.name.empty())
        return station.indicator.empty() ? "vantor" : station.indicator;
    return station.indicator.empty() ? station.name : station.name + " (" + station.indicator + ")";
}

// The page's title and heading, "vantor" as written, are the station's.
std::string page_of_station(std::string_view page, const station_description &station)
{
    std::string text(page);
    const std::string title = html_escape(station_title(station));
    for (const std::string_view tag : {"<title>vantor</title>", "<h1>vantor</h1>"}) {
        const std::size_t at = text.find(tag);
        if (at != std::string::npos)
            text.replace(at, tag.size(), std::string(tag.substr(0, tag.find('>') + 1)) + title +
                                             std::string(tag.substr(tag.rfind('<'))));
    }
    return text;
}

MHD_Result serve_page_file(MHD_Connection *connection, const page_file &file, const std::string &page)
{
    const std::string_view bytes = file.path == "/" ? std::string_view(page) : file.bytes;
    const response_handle response(
        MHD_create_response_from_buffer(bytes.size(), const_cast<char *>(bytes.data()), MHD_RESPMEM_PERSISTENT),
        MHD_destroy_response);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response.get(), "Content-Security-Policy", PAGE_POLICY);
    return queue(connection, response.get(), MHD_HTTP_OK, std::string(file.content_type).c_str());
}

// ---- the event stream

struct stream_context {
    event_hub *hub;
    stream_client *client;
};

ssize_t stream_bytes(void *context, std::uint64_t, char *buffer, std::size_t most)
{
    auto *stream = static_cast<stream_context *>(context);
    return stream->hub->stream_bytes(stream->client, buffer, most);
}

void stream_ended(void *context)
{
    auto *stream = static_cast<stream_context *>(context);
    stream->hub->close_stream(stream->client);
    delete stream;
}

MHD_Result serve_stream(MHD_Connection *connection, event_hub &hub, bool head)
{
    const char *last_id = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Last-Event-ID");
    const char *since = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "since");
    const std::optional<std::uint64_t> after = sequence_number(last_id ? last_id : since);
    if ((last_id || since) && !after)
        return queue_text(connection, MHD_HTTP_BAD_REQUEST, "Last-Event-ID and since take a reading's number");
    response_handle response(nullptr, MHD_destroy_response);
    if (head) {
        response.reset(MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT));
    } else {
        auto *stream = new stream_context{&hub, hub.open_stream(connection, after)};
        response.reset(MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, STREAM_BLOCK, stream_bytes, stream, stream_ended));
        if (!response) {
            stream_ended(stream);
            return MHD_NO;
        }
    }
    MHD_add_response_header(response.get(), "X-Accel-Buffering", "no"); // a reverse proxy passes each event on
    return queue(connection, response.get(), MHD_HTTP_OK, "text/event-stream");
}

// ---- the logs

std::string http_date(std::time_t when)
{
    std::tm utc;
    gmtime_r(&when, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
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
    MHD_add_response_header(response.get(), "Content-Security-Policy", PAGE_POLICY);
    return queue(connection, response.get(), MHD_HTTP_OK, answer.content_type.c_str());
}

MHD_Result refuse_range(MHD_Connection *connection, std::uint64_t size)
{
    const web_answer answer =
        text_answer(MHD_HTTP_RANGE_NOT_SATISFIABLE, "the log has " + std::to_string(size) + " bytes");
    const response_handle response = response_of(answer);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONTENT_RANGE, ("bytes */" + std::to_string(size)).c_str());
    return queue(connection, response.get(), answer.status, answer.content_type.c_str());
}

// The named log after its checks, or 404; a Range gives 206 with the part, or 416.
MHD_Result serve_log(MHD_Connection *connection, const log_place &logs, const std::string &name)
{
    struct stat status;
    descriptor log = open_log_for_reading(logs, name, status);
    if (!log.is_open())
        return queue_text(connection, MHD_HTTP_NOT_FOUND, "no such log");
    const auto size = static_cast<std::uint64_t>(status.st_size);
    byte_range range;
    const range_answer kind =
        read_range(MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_RANGE), size, range);
    if (kind == range_answer::unsatisfiable)
        return refuse_range(connection, size);
    if (kind == range_answer::whole)
        range = {0, size};
    const response_handle response(
        MHD_create_response_from_fd_at_offset64(range.length, log.get(), static_cast<std::int64_t>(range.first)),
        MHD_destroy_response);
    if (!response)
        return MHD_NO;
    // The descriptor is the response's from here on; the server reads it as the socket takes it.
    log.release();
    MHD_add_response_header(response.get(), MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes");
    MHD_add_response_header(response.get(), MHD_HTTP_HEADER_LAST_MODIFIED, http_date(status.st_mtime).c_str());
    if (kind == range_answer::part)
        MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONTENT_RANGE,
                                ("bytes " + std::to_string(range.first) + "-" +
                                 std::to_string(range.first + range.length - 1) + "/" + std::to_string(size))
                                    .c_str());
    return queue(connection, response.get(), kind == range_answer::part ? MHD_HTTP_PARTIAL_CONTENT : MHD_HTTP_OK,
                 "text/plain; charset=utf-8");
}

// ---- the plots and the chart

// "/plot/2026-12-23.png": the day's number, or nothing for any other form.
std::optional<int> plotted_day(const std::string &url)
{
    constexpr std::string_view PREFIX = "/plot/";
    constexpr std::string_view SUFFIX = ".png";
    if (url.size() != PREFIX.size() + 10 + SUFFIX.size() || url.compare(0, PREFIX.size(), PREFIX) != 0 ||
        url.compare(url.size() - SUFFIX.size(), SUFFIX.size(), SUFFIX) != 0)
        return std::nullopt;
    int day = 0;
    if (!parse_date(url.substr(PREFIX.size(), 10), day))
        return std::nullopt;
    return day;
}

// ?day=2026-12-23, or today without one.
std::optional<int> day_asked(const char *text)
{
    int day = 0;
    if (!text)
        return local_today();
    if (!parse_date(text, day))
        return std::nullopt;
    return day;
}

std::optional<chart_span> span_asked(const char *text)
{
    if (!text || std::strcmp(text, "day") == 0)
        return chart_span::day;
    if (std::strcmp(text, "6h") == 0)
        return chart_span::six_hours;
    if (std::strcmp(text, "1h") == 0)
        return chart_span::hour;
    return std::nullopt;
}

} // namespace

web_answer text_answer(unsigned status, const std::string &text)
{
    web_answer answer;
    answer.status = status;
    answer.body = std::make_shared<const std::string>(text + "\n");
    return answer;
}

void suspend_request(MHD_Connection *connection)
{
    MHD_suspend_connection(connection);
}

void answer_requests(const std::vector<waiting_request> &requests, const web_answer &answer)
{
    for (const waiting_request &request : requests) {
        *request.answer = answer;
        MHD_resume_connection(request.connection);
    }
}

http_server::http_server(web_content content, web_limits limits)
    : content_(std::move(content)), limits_(limits),
      page_(page_of_station(find_page_file("/")->bytes, content_.hub.station()))
{
}

http_server::~http_server()
{
    stop();
}

std::string http_server::start(const std::string &address, int port)
{
    const listening_socket listening = listen_on(address, port);
    if (listening.fd < 0)
        return listening.error;
    port_ = listening.port;
    const unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | (listening.ipv6 ? MHD_USE_IPv6 : 0);
    // From one address twice the clients are taken in, so that those beyond the limit (behind a
    // reverse proxy, say) hear why; past that its connections are closed at once, and one address
    // that floods the server leaves the others their room.
    daemon_ = MHD_start_daemon(
        flags, 0, nullptr, nullptr, calls::answer_request, this, MHD_OPTION_LISTEN_SOCKET, listening.fd,
        MHD_OPTION_CONNECTION_LIMIT, connections_within_open_files(), MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        2 * limits_.clients, MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned>(limits_.full_socket.count()), MHD_OPTION_CONNECTION_MEMORY_LIMIT, CONNECTION_MEMORY,
        MHD_OPTION_NOTIFY_CONNECTION, calls::connection_changed, this, MHD_OPTION_NOTIFY_COMPLETED,
        calls::request_completed, this, MHD_OPTION_UNESCAPE_CALLBACK, unescape_refusing_nul, nullptr,
        MHD_OPTION_END);
    if (daemon_)
        return "";
    close(listening.fd);
    return "the HTTP server could not start";
}

void http_server::refuse_new_work()
{
    refusing_.store(true);
    if (daemon_)
        quiesced_fd_ = MHD_quiesce_daemon(daemon_);
}

void http_server::stop()
{
    if (!daemon_)
        return;
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    // Given back by the quiescing, and the server's thread, which may have used it, has ended.
    if (quiesced_fd_ >= 0)
        close(quiesced_fd_);
    quiesced_fd_ = -1;
}

void http_server::calls::connection_changed(void *server_pointer, MHD_Connection *connection, void **socket,
                                            MHD_ConnectionNotificationCode change)
{
    auto &server = *static_cast<http_server *>(server_pointer);
    std::lock_guard<std::mutex> hold(server.mutex_);
    if (change == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        const int fd = info ? info->connect_fd : -1;
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &SEND_BUFFER_BYTES, sizeof SEND_BUFFER_BYTES);
        // A client gone without a word (a phone off the network) holds unacknowledged data: the
        // kernel ends the connection after as long as a full socket is allowed.
        const unsigned unacknowledged_ms = static_cast<unsigned>(server.limits_.full_socket.count()) * 1000;
        setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledged_ms, sizeof unacknowledged_ms);
        auto *tracked = new tracked_connection{fd, false, true, steady::now(), false};
        server.connections_.push_back(tracked);
        *socket = tracked;
        return;
    }
    // Told before the socket is closed: the entry goes while its descriptor is still this connection's.
    auto *tracked = static_cast<tracked_connection *>(*socket);
    if (!tracked)
        return;
    server.admitted_ -= tracked->admitted ? 1 : 0;
    server.connections_.erase(std::remove(server.connections_.begin(), server.connections_.end(), tracked),
                              server.connections_.end());
    delete tracked;
    *socket = nullptr;
}

void http_server::drop_late_requests(steady::time_point now)
{
    std::lock_guard<std::mutex> hold(mutex_);
    for (tracked_connection *tracked : connections_) {
        if (tracked->awaiting && !tracked->cut && now - tracked->since >= limits_.request_time) {
            // The server sees the end of the connection and closes it itself.
            shutdown(tracked->fd, SHUT_RDWR);
            tracked->cut = true;
        }
    }
}

void http_server::calls::request_completed(void *server_pointer, MHD_Connection *connection, void **request,
                                           MHD_RequestTerminationCode)
{
    auto &server = *static_cast<http_server *>(server_pointer);
    delete static_cast<web_request *>(*request);
    *request = nullptr;
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (!info || !info->socket_context)
        return;
    std::lock_guard<std::mutex> hold(server.mutex_);
    auto *tracked = static_cast<tracked_connection *>(info->socket_context);
    // A connection kept open has as long for its next request.
    tracked->awaiting = true;
    tracked->since = steady::now();
}

MHD_Result http_server::calls::answer_request(void *server_pointer, MHD_Connection *connection, const char *url,
                                              const char *method, const char *, const char *,
                                              std::size_t *upload_size, void **request_pointer)
{
    auto &server = *static_cast<http_server *>(server_pointer);
    auto *request = static_cast<web_request *>(*request_pointer);
    if (!request) {
        // The headers are in: what is refused is refused now, the rest is answered once the
        // request is whole, so that the connection can carry the next one.
        request = new web_request;
        *request_pointer = request;
        return refuse_at_once(server, connection, url, method, *request);
    }
    if (*upload_size != 0) {
        *upload_size = 0; // a body that nobody asked for is dropped
        return MHD_YES;
    }
    if (request->waiting) {
        if (request->answer.status == 0)
            return MHD_YES;
        request->waiting = false; // resumed: the other thread has answered
        return queue_answer(connection, request->answer);
    }
    if (request->answered)
        return MHD_YES;
    server.answering(connection);
    request->answered = true;
    return route(server, connection, url, *request);
}

void http_server::answering(MHD_Connection *connection)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    std::lock_guard<std::mutex> hold(mutex_);
    if (info && info->socket_context)
        static_cast<tracked_connection *>(info->socket_context)->awaiting = false;
}

// A connection is one of the clients from its first request until it closes, when there is room.
bool http_server::admit(tracked_connection *tracked)
{
    if (!tracked)
        return false;
    std::lock_guard<std::mutex> hold(mutex_);
    if (!tracked->admitted && admitted_ < limits_.clients) {
        tracked->admitted = true;
        ++admitted_;
    }
    return tracked->admitted;
}

MHD_Result http_server::calls::refuse_at_once(http_server &server, MHD_Connection *connection, const char *url,
                                              const char *method, web_request &request)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    const bool admitted = server.admit(info ? static_cast<tracked_connection *>(info->socket_context) : nullptr);
    const web_limits &limits = server.limits_;
    request.head = std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
    const bool reading = request.head || std::strcmp(method, MHD_HTTP_METHOD_GET) == 0;
    if (admitted && !server.refusing_.load() && request_size(connection, url, method) <= limits.header_bytes && reading)
        return MHD_YES;
    server.answering(connection);
    request.answered = true;
    if (!admitted) {
        web_answer busy = text_answer(MHD_HTTP_SERVICE_UNAVAILABLE, "the station serves " + std::to_string(limits.clients) +
                                                                        " clients at once; try again soon");
        busy.retry_after = 5;
        return queue_answer(connection, busy, true);
    }
    if (server.refusing_.load())
        return queue_text(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "the station is ending", true);
    if (request_size(connection, url, method) > limits.header_bytes)
        return queue_text(connection, MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
                          "the request's headers are longer than " + std::to_string(limits.header_bytes) + " bytes",
                          true);
    const response_handle response =
        response_of(text_answer(MHD_HTTP_METHOD_NOT_ALLOWED, "the station only shows: GET and HEAD"));
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response.get(), MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONNECTION, "close");
    return queue(connection, response.get(), MHD_HTTP_METHOD_NOT_ALLOWED, "text/plain; charset=utf-8");
}

MHD_Result http_server::calls::route(http_server &server, MHD_Connection *connection, const std::string &url,
                                     web_request &request)
{
    const web_content &content = server.content_;
    if (url.empty())
        return queue_text(connection, MHD_HTTP_BAD_REQUEST, "the name asked for holds a NUL (%00); ask for one without");
    if (const page_file *file = find_page_file(url))
        return serve_page_file(connection, *file, server.page_);
    if (url == "/readings")
        return serve_stream(connection, content.hub, request.head);
    if (url == "/readings.json") {
        const char *since = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "since");
        const std::optional<std::uint64_t> after = sequence_number(since);
        if (since && !after)
            return queue_text(connection, MHD_HTTP_BAD_REQUEST, "since takes a reading's number");
        return queue_json(connection, content.hub.readings_json(after));
    }
    if (url == "/status.json")
        return queue_json(connection, content.hub.status_json());
    if (url == "/chart.json") {
        const std::optional<chart_span> span =
            span_asked(MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "span"));
        if (!span)
            return queue_text(connection, MHD_HTTP_BAD_REQUEST, "span is day, 6h or 1h");
        return queue_json(connection, content.hub.chart_json(*span));
    }
    if (url == "/screen.png") {
        request.waiting = content.screen.wait(connection, &request.answer, steady::now());
        return request.waiting ? MHD_YES : queue_answer(connection, request.answer);
    }
    if (url == "/logs") {
        const response_handle response = response_of(text_answer(MHD_HTTP_MOVED_PERMANENTLY, "the logs are at /logs/"));
        if (!response)
            return MHD_NO;
        MHD_add_response_header(response.get(), MHD_HTTP_HEADER_LOCATION, "/logs/");
        return queue(connection, response.get(), MHD_HTTP_MOVED_PERMANENTLY, "text/plain; charset=utf-8");
    }
    if (url == "/logs/")
        return serve_log_list(connection, content.logs);
    if (url == "/logs.json")
        return queue_json(connection, log_list_json(list_logs(content.logs)));
    if (url.compare(0, 6, "/logs/") == 0)
        return serve_log(connection, content.logs, url.substr(6));
    if (const std::optional<int> day = plotted_day(url)) {
        request.waiting = content.plots.ask(*day, connection, &request.answer, steady::now());
        return request.waiting ? MHD_YES : queue_answer(connection, request.answer);
    }
    if (url == "/events.json") {
        const std::optional<int> day = day_asked(MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "day"));
        if (!day)
            return queue_text(connection, MHD_HTTP_BAD_REQUEST, "day is a date, YYYY-MM-DD");
        request.waiting = content.events.ask(*day, connection, &request.answer, steady::now());
        return request.waiting ? MHD_YES : queue_answer(connection, request.answer);
    }
    return queue_text(connection, MHD_HTTP_NOT_FOUND, "no such page");
}
