// A request that waits, its connection suspended, for something another thread makes (a picture of
// the screen, a day's plot), and the answer it then gets.
#pragma once

#include <microhttpd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

struct web_answer {
    unsigned status = 0; // 0 while there is none
    std::string content_type = "text/plain; charset=utf-8";
    std::shared_ptr<const std::string> body;
    unsigned retry_after = 0; // seconds, for a 503
};

web_answer text_answer(unsigned status, const std::string &text);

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
