#include "web/pictures.h"

#include <algorithm>
#include <ctime>

#include "display/png_encoding.h"
#include "plot/calendar.h"
#include "plot/day_log.h"
#include "plot/day_plot.h"

namespace {

web_answer png_answer(std::shared_ptr<const std::string> png)
{
    web_answer answer;
    answer.status = 200;
    answer.content_type = "image/png";
    answer.body = std::move(png);
    return answer;
}

// Today's day number in the local zone.
int local_today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
    return day_number(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// The day's plot from the logs, or 404 when they hold no reading of it.
web_answer draw_day_plot(const log_place &logs, int day, const std::string &zone)
{
    day_log days(day_selection{day, day, 0});
    if (const std::string wrong = read_station_logs(logs, days, day); !wrong.empty())
        return text_answer(500, "the station's logs could not be read");
    std::vector<logged_day> found = days.days();
    if (found.empty() || found.front().readings.empty())
        return text_answer(404, "no readings of " + date_text(day) + " in the station's logs");
    plot_request request{"vantor solar flux", zone, 0, false, {}, false};
    const std::string png = draw_days(std::move(found), request);
    if (png.empty())
        return text_answer(500, "the plot of " + date_text(day) + " could not be drawn");
    return png_answer(std::make_shared<const std::string>(png));
}

} // namespace

screen_pictures::screen_pictures(void (*wake_station)(), wake_signal &worker)
    : wake_station_(wake_station), worker_(worker)
{
}

screen_pictures::~screen_pictures()
{
    delete handed_.exchange(nullptr);
    free_spent();
}

bool screen_pictures::copy_asked_for()
{
    return wanted_.exchange(false, std::memory_order_acq_rel);
}

void screen_pictures::hand(picture copy)
{
    // A copy the worker has not taken yet is older than this one.
    delete handed_.exchange(new picture(std::move(copy)), std::memory_order_acq_rel);
    worker_.raise();
}

void screen_pictures::free_spent()
{
    spent_picture *spent = spent_.exchange(nullptr, std::memory_order_acquire);
    while (spent) {
        spent_picture *next = spent->next;
        delete spent;
        spent = next;
    }
}

bool screen_pictures::wait(MHD_Connection *connection, web_answer *answer, steady::time_point now)
{
    std::lock_guard<std::mutex> hold(mutex_);
    if (png_ && now - made_ < SCREEN_PICTURE_LIFE) {
        *answer = png_answer(png_);
        return false;
    }
    if (ended_) {
        *answer = text_answer(503, "the station is ending");
        return false;
    }
    suspend_request(connection);
    waiting_.push_back({connection, answer, now, 0});
    if (!asked_) {
        asked_ = true;
        wanted_.store(true, std::memory_order_release);
        wake_station_();
    }
    return true;
}

void screen_pictures::encode_handed(steady::time_point now)
{
    std::unique_ptr<picture> copy(handed_.exchange(nullptr, std::memory_order_acq_rel));
    if (!copy)
        return;
    const std::string encoded = encode_png(*copy);
    auto *spent = new spent_picture{std::move(*copy), spent_.load(std::memory_order_relaxed)};
    while (!spent_.compare_exchange_weak(spent->next, spent, std::memory_order_release, std::memory_order_relaxed)) {
    }
    const web_answer answer = encoded.empty() ? text_answer(500, "the screen could not be encoded")
                                              : png_answer(std::make_shared<const std::string>(encoded));
    std::vector<waiting_request> answered;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!encoded.empty()) {
            png_ = answer.body;
            made_ = now;
        }
        asked_ = false;
        answered.swap(waiting_);
    }
    answer_requests(answered, answer);
}

void screen_pictures::give_up_waiting(steady::time_point now)
{
    std::vector<waiting_request> late;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        late = take_requests(waiting_, [now](const waiting_request &r) { return now - r.since >= LONGEST_SCREEN_WAIT; });
        if (!late.empty() && waiting_.empty())
            asked_ = false; // the next request asks again
    }
    web_answer answer = text_answer(503, "the station is not drawing its panel yet; try again in a few seconds");
    answer.retry_after = 5;
    answer_requests(late, answer);
}

void screen_pictures::give_up_all()
{
    std::vector<waiting_request> all;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        ended_ = true;
        all.swap(waiting_);
    }
    web_answer answer = text_answer(503, "the station is ending");
    answer_requests(all, answer);
}

day_plots::day_plots(log_place logs, std::string zone, wake_signal &worker)
    : logs_(std::move(logs)), zone_(std::move(zone)), worker_(worker)
{
}

bool day_plots::fresh(const kept_plot &plot, steady::time_point now) const
{
    return plot.day_was_over || now - plot.drawn < TODAYS_PLOT_LIFE;
}

bool day_plots::ask(int day, MHD_Connection *connection, web_answer *answer, steady::time_point now)
{
    if (day > local_today()) {
        *answer = text_answer(404, date_text(day) + " has not come yet");
        return false;
    }
    std::lock_guard<std::mutex> hold(mutex_);
    const auto kept = kept_.find(day);
    if (kept != kept_.end() && fresh(kept->second, now)) {
        *answer = kept->second.answer;
        return false;
    }
    const bool asked = std::find(asked_.begin(), asked_.end(), day) != asked_.end();
    if (ended_ || (!asked && asked_.size() >= PLOTS_ASKED_AT_ONCE)) {
        *answer = text_answer(503, ended_ ? "the station is ending" : "the station is drawing other plots; try again soon");
        answer->retry_after = 10;
        return false;
    }
    suspend_request(connection);
    waiting_.push_back({connection, answer, now, day});
    if (!asked) {
        asked_.push_back(day);
        worker_.raise();
    }
    return true;
}

void day_plots::draw_asked(steady::time_point now)
{
    for (;;) {
        int day;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (asked_.empty() || ended_)
                return;
            day = asked_.front();
        }
        const bool day_was_over = day < local_today();
        const web_answer answer = draw_day_plot(logs_, day, zone_);
        std::vector<waiting_request> answered;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            keep(day, answer, now, day_was_over);
            asked_.erase(asked_.begin());
            answered = take_requests(waiting_, [day](const waiting_request &r) { return r.key == day; });
        }
        answer_requests(answered, answer);
    }
}

void day_plots::keep(int day, const web_answer &answer, steady::time_point now, bool day_was_over)
{
    if (answer.status >= 500)
        return; // the next request tries again
    kept_[day] = {answer, now, day_was_over};
    if (kept_.size() <= PLOTS_KEPT)
        return;
    const auto oldest = std::min_element(kept_.begin(), kept_.end(), [](const auto &a, const auto &b) {
        return a.second.drawn < b.second.drawn;
    });
    kept_.erase(oldest);
}

void day_plots::give_up_all()
{
    std::vector<waiting_request> all;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        ended_ = true;
        all.swap(waiting_);
    }
    answer_requests(all, text_answer(503, "the station is ending"));
}
