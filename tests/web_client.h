// A plain client for the web view's tests: HTTP/1.0 over a loopback socket (the answer ends when
// the server closes), and the event stream read event by event.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

struct http_reply {
    int status = 0; // 0: the connection ended without an answer
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};

// A connected socket, or -1.
int connect_to_port(int port);
// Sends the request as it stands and reads the whole answer, waiting at most 30 s.
http_reply exchange(int port, const std::string &request);
http_reply get(int port, const std::string &path, const std::string &headers = "");

struct stream_event {
    std::string name; // "" for a reading
    std::string id;
    std::string data;
};

// /readings, opened with the given headers.
class event_reader {
public:
    event_reader(int port, const std::string &headers = "", const std::string &path = "/readings");
    event_reader(const event_reader &) = delete;
    event_reader &operator=(const event_reader &) = delete;
    ~event_reader();

    // The events until one for which done() holds, at most longest; those before are kept.
    template <class Done>
    bool read_until(Done done, std::chrono::seconds longest = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + longest;
        while (std::chrono::steady_clock::now() < deadline) {
            for (; taken_ < events.size(); ++taken_)
                if (done(events[taken_])) {
                    ++taken_;
                    return true;
                }
            if (!read_more(deadline))
                return false;
        }
        return false;
    }

    std::vector<stream_event> events;
    std::string status_line;

private:
    bool read_more(std::chrono::steady_clock::time_point deadline);

    int fd_;
    std::string buffer_;
    bool past_headers_ = false;
    std::size_t taken_ = 0;
};
