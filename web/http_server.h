// The web view's HTTP server: libmicrohttpd on one thread of its own, polling every connection
// with epoll, so that a slow or idle client costs a little memory, never a thread. Every answer
// comes from memory or from a log opened after its checks; a request that needs work (the screen,
// a plot) waits suspended while another thread does it.
#pragma once

#include <microhttpd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "web/day_plots.h"
#include "web/event_hub.h"
#include "web/log_files.h"
#include "web/screen_pictures.h"

struct web_request;

struct web_limits {
    // Connections served at once, each from its first request on; the next requests get 503. A
    // connection that has sent nothing yet holds no place: idle sockets cannot lock others out.
    unsigned clients = 32;
    std::size_t header_bytes = 8192; // the request line and headers; more gets 431
    std::chrono::seconds request_time{10}; // for a whole request, from its first byte or the answer before
    std::chrono::seconds full_socket{30};  // a client that takes nothing for this long is dropped
};

// What the routes serve.
struct web_content {
    event_hub &hub;
    screen_pictures &screen;
    day_plots &plots;
    log_place logs;
};

class http_server {
public:
    using steady = std::chrono::steady_clock;

    http_server(web_content content, web_limits limits);
    http_server(const http_server &) = delete;
    http_server &operator=(const http_server &) = delete;
    ~http_server();

    // Serves on the listening socket (bound already), which it then owns. "" or why not.
    std::string start(int listening_fd, bool ipv6);
    // Every second from another thread: a connection whose request has not come whole in time is cut.
    void drop_late_requests(steady::time_point now);
    // New requests get 503 from now on; then the server stops, all connections closed.
    void refuse_new_work();
    void stop();

private:
    struct tracked_connection;

    static MHD_Result answer_request(void *server, MHD_Connection *connection, const char *url, const char *method,
                                     const char *version, const char *upload, std::size_t *upload_size,
                                     void **request);
    static void request_completed(void *server, MHD_Connection *connection, void **request,
                                  MHD_RequestTerminationCode why);
    static void connection_changed(void *server, MHD_Connection *connection, void **socket,
                                   MHD_ConnectionNotificationCode change);

    MHD_Result refuse_at_once(MHD_Connection *connection, const char *url, const char *method, web_request &request);
    bool admit(tracked_connection *tracked);
    void answering(MHD_Connection *connection);
    MHD_Result route(MHD_Connection *connection, const std::string &url, web_request &request);

    web_content content_;
    const web_limits limits_;
    MHD_Daemon *daemon_ = nullptr;
    int quiesced_fd_ = -1; // the listening socket, no longer the server's once it stops taking clients
    std::mutex mutex_;
    std::vector<tracked_connection *> connections_;
    unsigned admitted_ = 0;
    std::atomic<bool> refusing_{false};
};
