// The web view's HTTP server: libmicrohttpd on one thread of its own, polling every connection
// with epoll, so that a slow or idle client costs a little memory, never a thread. Every answer
// comes from memory or from a log opened after its checks; a request that needs work (the screen,
// a plot) waits suspended while another thread does it. The library stays behind this header.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "web/log_pages.h"
#include "web/web_view.h"

struct MHD_Connection;
struct MHD_Daemon;
class event_hub;
class screen_pictures;
class day_answers;

// What the routes serve.
struct web_content {
    event_hub &hub;
    screen_pictures &screen;
    day_answers &plots;
    day_answers &events;
    log_place logs;
};

struct web_answer {
    unsigned status = 0; // 0 while there is none
    std::string content_type = "text/plain; charset=utf-8";
    std::shared_ptr<const std::string> body;
    unsigned retry_after = 0; // seconds, for a 503
    bool final = true;        // false: it may change yet (a burst still running), so it is not kept
};

web_answer text_answer(unsigned status, const std::string &text);

// A request that waits, its connection suspended, for something another thread makes (a picture
// of the screen, a day's plot).
struct waiting_request {
    MHD_Connection *connection;
    web_answer *answer; // the request's own, filled in before it is resumed
    std::chrono::steady_clock::time_point since;
    int key; // what it waits for (a day), where several things can be waited for
};

// Suspends the connection; call from the request's handler, before the request is listed where
// another thread can resume it.
void suspend_request(MHD_Connection *connection);

// Gives each its answer and resumes it. Call outside the lock that guarded the list: a suspended
// connection stays valid until it is resumed, and each is resumed once, by whoever took it off.
void answer_requests(const std::vector<waiting_request> &requests, const web_answer &answer);

// Takes the requests that match off the list.
template <class Match>
std::vector<waiting_request> take_requests(std::vector<waiting_request> &list, Match match)
{
    std::vector<waiting_request> taken;
    std::vector<waiting_request> kept;
    for (const waiting_request &request : list)
        (match(request) ? taken : kept).push_back(request);
    list.swap(kept);
    return taken;
}

class http_server {
public:
    using steady = std::chrono::steady_clock;

    http_server(web_content content, web_limits limits);
    http_server(const http_server &) = delete;
    http_server &operator=(const http_server &) = delete;
    ~http_server();

    // Binds the address (numeric IPv4 or IPv6; "::" takes IPv4 clients too) and serves on it.
    // "" or why not.
    std::string start(const std::string &address, int port);
    // As bound: the one the system chose for port 0.
    int port() const { return port_; }
    // Every second from another thread: a connection whose request has not come whole in time is cut.
    void drop_late_requests(steady::time_point now);
    // New requests get 503 from now on; then the server stops, all connections closed.
    void refuse_new_work();
    void stop();

private:
    struct tracked_connection;
    // The library's calls into the server, and the answers they queue.
    struct calls;

    bool admit(tracked_connection *tracked);
    void answering(MHD_Connection *connection);

    web_content content_;
    const web_limits limits_;
    const std::string page_; // the page with the station's name, served at /
    MHD_Daemon *daemon_ = nullptr;
    int port_ = 0;
    int quiesced_fd_ = -1; // the listening socket, no longer the server's once it stops taking clients
    std::mutex mutex_;
    std::vector<tracked_connection *> connections_;
    unsigned admitted_ = 0;
    std::atomic<bool> refusing_{false};
};
