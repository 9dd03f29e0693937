/*
 * Answers requests about one day of the logs, its plot or its bursts, without holding up the
 * server's thread. ask answers at once where it can, or suspends the connection and queues the
 * day; make_asked, on the worker, makes the queued days in turn, keeps the answers and sends them
 * to the requests waiting; give_up_all refuses the rest at the end. mutex_ guards the kept
 * answers, both queues and the ended flag, and is not held while an answer is made.
 */
#include "web/day_answers.h"

#include <algorithm>

#include "logs/calendar.h"
#include "logs/day_log.h"
#include "plot/day_plot.h"
#include "plot/day_plot_station.h"
#include "logs/events_output.h"
#include "logs/events_search.h"
#include "logs/time_zone.h"
#include "web/event_hub.h"

namespace {

// The local midnight that begins the day, as epoch centiseconds.
std::int64_t midnight_of(int day)
{
    std::tm local = calendar_of_day(day);
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    // -1 has mktime work out whether summer time applies; a fixed value could put midnight an hour
    // off.
    local.tm_isdst = -1;
    return std::int64_t{mktime(&local)} * 100;
}

// The readings of the days stamped before the instant, each day's own kept in its order.
std::vector<logged_day> readings_before(std::vector<logged_day> days, std::int64_t before)
{
    local_clock clock;
    for (logged_day &day : days) {
        // A reading exactly at the instant goes too, and so does everything after the first such
        // reading.
        const auto later = std::find_if(day.readings.begin(), day.readings.end(), [&](const day_reading &r) {
            return clock.at(day.day, r.hundredths).hundredths >= before;
        });
        day.readings.erase(later, day.readings.end());
    }
    days.erase(std::remove_if(days.begin(), days.end(), [](const logged_day &d) { return d.readings.empty(); }),
               days.end());
    return days;
}

// The events of the earlier runs that began on the day, each as vantor-events writes it.
std::string earlier_events(const log_place &logs, int day, std::int64_t live_since, const station_description &station)
{
    const day_selection asked{day, day, 0};
    day_log days(with_neighbours(asked));
    if (!read_station_logs(logs, days, day - 1).empty())
        return "";
    std::string json;
    std::vector<logged_day> read = days.days();
    const int top = use_board_values(read, days.full_scale());
    std::vector<observed_day> observed = observed_days(readings_before(std::move(read), live_since), asked, top, station);
    in_solar_flux_units(observed, station);
    for (const observed_day &found : observed)
        for (const burst_event &event : found.events)
            json += (json.empty() ? "" : ",\n  ") + event_json(event, "\"running\": false");
    return json;
}

} // namespace

day_answers::day_answers(maker make, std::chrono::seconds todays_life, wake_signal &worker)
    : make_(std::move(make)), todays_life_(todays_life), worker_(worker)
{
}

// With a life of 60 s, an answer made before its day was over stands at 59 s and is made anew at
// 60 s; with 0 the strict comparison lets none stand.
bool day_answers::fresh(const kept_answer &kept, steady::time_point now) const
{
    return kept.day_was_over || now - kept.made < todays_life_;
}

bool day_answers::ask(int day, MHD_Connection *connection, web_answer *answer, steady::time_point now)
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
    // A day already queued takes more requests even when eight days are waiting, since that adds
    // no work.
    if (ended_ || (!asked && asked_.size() >= DAYS_ASKED_AT_ONCE)) {
        *answer = text_answer(503, ended_ ? "the station is ending" : "the station is busy with other days; try again soon");
        answer->retry_after = 10;
        return false;
    }
    // Suspended and listed under the lock that make_asked takes to collect requests, so the worker
    // cannot answer a connection before it is suspended.
    suspend_request(connection);
    waiting_.push_back({connection, answer, now, day});
    if (!asked) {
        asked_.push_back(day);
        worker_.raise();
    }
    return true;
}

void day_answers::make_asked(steady::time_point now)
{
    for (;;) {
        int day;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (asked_.empty() || ended_)
                return;
            // The day stays at the front while it is made, so requests arriving meanwhile join it
            // instead of queueing it again. ask only appends, so the first entry is still this day
            // when erased.
            day = asked_.front();
        }
        // Settled before the making: if midnight passes meanwhile, the answer still counts as made
        // during the day and is made again later.
        const bool day_was_over = day < local_today();
        const web_answer answer = make_(day);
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

// The caller holds mutex_. A 404 is kept like a picture, a 500 is not. Each call adds at most one
// day, so dropping one is enough: the 33rd pushes out the one made longest ago.
void day_answers::keep(int day, const web_answer &answer, steady::time_point now, bool day_was_over)
{
    if (answer.status >= 500)
        return; // the next request tries again
    kept_[day] = {answer, now, day_was_over && answer.final};
    if (kept_.size() <= DAYS_KEPT)
        return;
    const auto oldest = std::min_element(kept_.begin(), kept_.end(),
                                         [](const auto &a, const auto &b) { return a.second.made < b.second.made; });
    kept_.erase(oldest);
}

void day_answers::give_up_all()
{
    std::vector<waiting_request> all;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Set under the same lock as the swap: a request that comes later sees it in ask and is
        // refused, so none is left suspended.
        ended_ = true;
        all.swap(waiting_);
    }
    answer_requests(all, text_answer(503, "the station is ending"));
}

web_answer day_plot_answer(const log_place &logs, int day, const std::string &zone, const station_description &station)
{
    day_log days(day_selection{day, day, 0});
    if (const std::string wrong = read_station_logs(logs, days, day); !wrong.empty())
        return text_answer(500, "the station's logs could not be read");
    std::vector<logged_day> found = days.days();
    if (found.empty() || found.front().readings.empty())
        return text_answer(404, "no readings of " + date_text(day) + " in the station's logs");
    plot_request request{"vantor solar flux", zone, 0, false, {}, false};
    // A board of more than 8 bits is drawn on its own scale, as vantor-plot draws it.
    request.full_scale = use_board_values(found, days.full_scale());
    // The day in sfu where a calibration covers it, else in adu, as vantor-plot draws it.
    const std::string unit = units_for_days(station, {day}, false).unit;
    use_units(request, station, {day}, unit);
    day_drawing drawing(request);
    drawing.add(std::move(found.front()), {}, station.site ? sun_of_day(*station.site, day) : sun_marks{},
                flux_scale_of_day(station, day, unit));
    const std::string png = drawing.picture();
    if (png.empty())
        return text_answer(500, "the plot of " + date_text(day) + " could not be drawn");
    web_answer answer;
    answer.status = 200;
    answer.content_type = "image/png";
    // Shared, so the kept answer and those of the waiting requests need not each copy the picture.
    answer.body = std::make_shared<const std::string>(png);
    return answer;
}

web_answer day_events_answer(const log_place &logs, int day, const event_hub &hub)
{
    // live_since splits the work: the logs give the bursts in readings before it, the hub those it
    // found itself.
    std::string json = earlier_events(logs, day, hub.live_since(), hub.station());
    bool running = false;
    // The window ends at the next day's own midnight, not 24 hours on: a day on which the clocks
    // change can last 23 or 25 hours.
    for (const std::string &live : hub.live_events(midnight_of(day), midnight_of(day + 1))) {
        json += (json.empty() ? "" : ",\n  ") + live;
        // This matches the text itself, the space after the colon included, so it depends on how
        // the hub writes its events.
        running = running || live.find("\"running\": true") != std::string::npos;
    }
    web_answer answer;
    answer.final = !running; // a burst begun late that runs past midnight ends yet
    answer.status = 200;
    answer.content_type = "application/json";
    answer.body = std::make_shared<const std::string>(json.empty() ? "[]\n" : "[\n  " + json + "\n]\n");
    return answer;
}
