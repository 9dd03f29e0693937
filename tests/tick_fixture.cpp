/*
 * Turns what a sample feed hands out into a record that tests can read and compare. The feed's
 * callbacks are static functions that get the recorder back through an untyped pointer and append
 * under its mutex. Readers work on copies.
 */
#include "tick_fixture.h"

#include "acquisition/sampling.h"

sample_subscriber recording_subscriber::subscriber()
{
    // Carries this object's address, so the recorder must stay where it is while the subscriber is
    // in use.
    return {this, take_sample, take_pause};
}

void recording_subscriber::take_sample(void *recorder, const flux_sample &sample, std::uint64_t sequence,
                                       std::time_t stamp)
{
    auto &r = *static_cast<recording_subscriber *>(recorder);
    const std::lock_guard<std::mutex> hold(r.mutex_);
    r.taken_.push_back({sample, sequence, stamp, false});
}

void recording_subscriber::take_pause(void *recorder, bool paused)
{
    auto &r = *static_cast<recording_subscriber *>(recorder);
    const std::lock_guard<std::mutex> hold(r.mutex_);
    r.taken_.push_back({flux_sample{}, 0, 0, paused});
}

std::vector<recording_subscriber::handed> recording_subscriber::taken() const
{
    const std::lock_guard<std::mutex> hold(mutex_);
    return taken_;
}

std::vector<std::string> recording_subscriber::told() const
{
    std::vector<std::string> words;
    // taken() locks and copies, so no lock is held here; holding mutex_ around this call would
    // lock it twice.
    for (const handed &h : taken()) {
        if (h.sequence == 0)
            words.push_back(h.paused ? "pause" : "resume");
        else
            words.push_back("#" + std::to_string(h.sequence) + " " + std::to_string(h.sample.flux));
    }
    return words;
}

fed_tick::fed_tick(std::initializer_list<sample_subscriber> first)
{
    for (const sample_subscriber &subscriber : first)
        feed.subscribe(subscriber);
    feed.subscribe(recorder.subscriber());
    choose_sample_feed(feed);
}
