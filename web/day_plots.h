// /plot/YYYY-MM-DD.png: a day of the station's logs drawn by the same code as vantor-plot, on the
// web view's worker. Today's is drawn again at most once a minute; a past day's is kept.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "web/http_server.h"
#include "web/log_files.h"
#include "web/wake_signal.h"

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
