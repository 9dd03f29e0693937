// What the web view answers about a day of the station's logs: its plot (/plot/YYYY-MM-DD.png,
// drawn by vantor-plot's own code) and its bursts (/events.json?day=YYYY-MM-DD, found as
// vantor-events finds them, with those the live finder told today). Each is made on the web view's
// worker while the requests for it wait, their connections suspended.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sample/wake_signal.h"
#include "web/http_server.h"
#include "logs/log_files.h"

class event_hub;

// Days whose answers are kept; the oldest made goes first.
constexpr std::size_t DAYS_KEPT = 32;
// Days waiting to be answered at once: more, and a client is told to come back.
constexpr std::size_t DAYS_ASKED_AT_ONCE = 8;
// Today's plot is drawn again at most once a minute.
constexpr std::chrono::seconds TODAYS_PLOT_LIFE{60};

class day_answers {
public:
    using steady = std::chrono::steady_clock;
    // The answer for a day (calendar.h's number), on the worker's thread.
    using maker = std::function<web_answer(int day)>;

    // todays_life: how long an answer made before the day was over stands (0: made anew each
    // time); one made after the day was over is kept.
    day_answers(maker make, std::chrono::seconds todays_life, wake_signal &worker);

    // The server's thread, in the request's handler: false when the answer is there at once
    // (filled in: one made recently enough, a day still to come, too many days asked for, the
    // end); true when the request waits for the worker.
    bool ask(int day, MHD_Connection *connection, web_answer *answer, steady::time_point now);

    // The worker's thread: makes the answers asked for, one after another.
    void make_asked(steady::time_point now);
    // At the end: every request still waiting and every one to come is told so.
    void give_up_all();

private:
    struct kept_answer {
        web_answer answer;
        steady::time_point made;
        bool day_was_over; // made after the day ended: it stays as it is
    };

    bool fresh(const kept_answer &kept, steady::time_point now) const;
    void keep(int day, const web_answer &answer, steady::time_point now, bool day_was_over);

    const maker make_;
    const std::chrono::seconds todays_life_;
    wake_signal &worker_;

    std::mutex mutex_;
    std::map<int, kept_answer> kept_;
    std::vector<int> asked_;
    std::vector<waiting_request> waiting_;
    bool ended_ = false;
};

// The day's plot from the logs, or 404 when they hold no reading of it. zone: named on the time axis;
// the station's site, when known, shades the night and marks the transit.
web_answer day_plot_answer(const log_place &logs, int day, const std::string &zone, const station_description &station);
// The day's bursts as JSON: those the logs' readings from before the hub's first show (the earlier
// runs of the station), then those the live finder told.
web_answer day_events_answer(const log_place &logs, int day, const event_hub &hub);
