/*
 * Shares one PNG of the screen among the requests that want it. A request that finds no fresh
 * picture is suspended and listed, and the first to do so raises a flag and wakes the station. The
 * copy given to hand() passes through an atomic pointer to encode_handed(), which answers the
 * whole list at once. The mutex guards the list, the PNG and the asked and ended flags; the copies
 * change hands by atomic operations alone.
 */
#include "web/pictures.h"

#include "display/png_encoding.h"

namespace {

web_answer png_answer(std::shared_ptr<const std::string> png)
{
    web_answer answer;
    answer.status = 200;
    answer.content_type = "image/png";
    answer.body = std::move(png);
    return answer;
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
    // Takes the whole list in one exchange, so copies pushed meanwhile start a new list and wait
    // for the next call.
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
    // Suspended and listed under one lock, so no other thread can take the request off and resume
    // it before it is suspended.
    suspend_request(connection);
    waiting_.push_back({connection, answer, now, 0});
    // Later requests join the list without waking the station again; one copy answers them all.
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
    // A failed exchange reloads spent->next with the current head, so the loop body has nothing to
    // do.
    while (!spent_.compare_exchange_weak(spent->next, spent, std::memory_order_release, std::memory_order_relaxed)) {
    }
    const web_answer answer = encoded.empty() ? text_answer(500, "the screen could not be encoded")
                                              : png_answer(std::make_shared<const std::string>(encoded));
    std::vector<waiting_request> answered;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // After a failed encoding the earlier PNG and its time stay as they were.
        if (!encoded.empty()) {
            png_ = answer.body;
            made_ = now;
        }
        // Cleared on failure too, or no later request would ask for a copy.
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
        // Set under the same lock that empties the list, so no request can join it afterwards and
        // stay suspended.
        ended_ = true;
        all.swap(waiting_);
    }
    web_answer answer = text_answer(503, "the station is ending");
    answer_requests(all, answer);
}
