// The pictures the web view serves, the panel and the days' plots: each made on the web view's
// worker while the requests for it wait, their connections suspended.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "display/picture_file.h"
#include "web/handoff.h"
#include "web/http_server.h"
#include "web/log_files.h"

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

// /plot/YYYY-MM-DD.png: a day of the station's logs drawn by the same code as vantor-plot, on the
// web view's worker. Today's is drawn again at most once a minute; a past day's is kept.

constexpr std::chrono::seconds TODAYS_PLOT_LIFE{60};
// Days whose plots are kept; the oldest drawn goes first.
constexpr std::size_t PLOTS_KEPT = 32;
// Days waiting to be drawn at once: more, and a client is told to come back.
constexpr std::size_t PLOTS_ASKED_AT_ONCE = 8;

class day_plots {
public:
    using steady = std::chrono::steady_clock;

    day_plots(log_place logs, std::string zone, wake_signal &worker);

    // The server's thread, in the request's handler: false when the answer is there at once
    // (filled in: a plot drawn recently enough, a day still to come, too many days asked for, the
    // end); true when the request waits for the worker.
    bool ask(int day, MHD_Connection *connection, web_answer *answer, steady::time_point now);

    // The worker's thread: draws the days asked for, one after another.
    void draw_asked(steady::time_point now);
    // At the end: every request still waiting and every one to come is told so.
    void give_up_all();

private:
    struct kept_plot {
        web_answer answer;
        steady::time_point drawn;
        bool day_was_over; // drawn after the day ended: it stays as it is
    };

    bool fresh(const kept_plot &plot, steady::time_point now) const;
    void keep(int day, const web_answer &answer, steady::time_point now, bool day_was_over);

    const log_place logs_;
    const std::string zone_;
    wake_signal &worker_;

    std::mutex mutex_;
    std::map<int, kept_plot> kept_;
    std::vector<int> asked_;
    std::vector<waiting_request> waiting_;
    bool ended_ = false;
};
