// The panel as the web view serves it: made on the web view's worker while the requests for it
// wait, their connections suspended.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "display/picture_file.h"
#include "sample/wake_signal.h"
#include "web/http_server.h"

// /screen.png: the panel as the station shows it now, copied by the main loop when a client asks
// (the copy takes microseconds under the screen's lock), encoded on the web view's worker, at most
// once a second, and shared by every client that asks meanwhile.

// A picture this young is served again rather than made anew.
constexpr std::chrono::seconds SCREEN_PICTURE_LIFE{1};
// The station draws no panel for this long (its caution screen, say): the client is told to come back.
constexpr std::chrono::seconds LONGEST_SCREEN_WAIT{5};

class screen_pictures {
public:
    using steady = std::chrono::steady_clock;

    // wake_station asks the main loop for a pass (it must not wait); the worker encodes.
    screen_pictures(void (*wake_station)(), wake_signal &worker);
    ~screen_pictures();

    // The main thread, with the screen held after a pass.
    // True once for each time clients asked: the caller then hands a copy.
    bool copy_asked_for();
    void hand(picture copy);
    // The main thread: the bitmaps of pictures encoded since die where they were made.
    void free_spent();

    // The server's thread, in the request's handler: the request waits for its answer, or gets it
    // at once (false) when a fresh picture is there after all or the station is ending.
    bool wait(MHD_Connection *connection, web_answer *answer, steady::time_point now);

    // The worker's thread.
    void encode_handed(steady::time_point now);
    // The hub's thread, every second; and at the end, for every request still waiting and every
    // one that comes after.
    void give_up_waiting(steady::time_point now);
    void give_up_all();

private:
    struct spent_picture {
        picture copy;
        spent_picture *next;
    };

    void (*const wake_station_)();
    wake_signal &worker_;
    std::atomic<bool> wanted_{false};
    std::atomic<picture *> handed_{nullptr};
    std::atomic<spent_picture *> spent_{nullptr};

    std::mutex mutex_;
    std::shared_ptr<const std::string> png_;
    steady::time_point made_{};
    bool asked_ = false;
    bool ended_ = false;
    std::vector<waiting_request> waiting_;
};
