/*
 * Checks the order and numbering in which a sample_feed tells its subscribers. The hand_sample and
 * hand_missing_reading calls end in the subscribers' callbacks, which append to one shared list,
 * so comparing that list shows the order across subscribers as well as within each.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "sample/sample_feed.h"
#include "sample_fixture.h"

namespace {

// A subscriber that writes what it is told, under its name, into a list it shares with others.
struct named_subscriber {
    std::string name;
    std::vector<std::string> *said;

    // Static, to fit the plain function pointer in a subscription; self brings the object back, so
    // it must be the address of a named_subscriber that is still alive.
    static void sample(void *self, const flux_sample &s, std::uint64_t sequence, std::time_t stamp)
    {
        auto &me = *static_cast<named_subscriber *>(self);
        me.said->push_back(me.name + " #" + std::to_string(sequence) + " " + std::to_string(s.flux) + " at " +
                           std::to_string(stamp));
    }
    static void paused(void *self, bool paused)
    {
        auto &me = *static_cast<named_subscriber *>(self);
        me.said->push_back(me.name + (paused ? " pause" : " resume"));
    }
};

TEST(SampleFeed, EachSubscriberIsToldEverythingInTheOrderItSubscribed)
{
    std::vector<std::string> said;
    named_subscriber a{"a", &said};
    named_subscriber b{"b", &said};
    named_subscriber c{"c", &said};
    sample_feed feed;
    feed.subscribe({&a, named_subscriber::sample, named_subscriber::paused});
    feed.subscribe({&b, named_subscriber::sample, nullptr}); // samples only
    feed.subscribe({&c, named_subscriber::sample, named_subscriber::paused});
    feed.hand_sample(make_sample(2026, 1, 2, 3, 4, 5, 6, 7), 1000);
    // The second silence in a row adds no pause, and neither takes a number: the next sample is
    // #2, after a resume to those who listen for it.
    feed.hand_missing_reading();
    feed.hand_missing_reading();
    feed.hand_sample(make_sample(2026, 1, 2, 3, 4, 6, 6, 8), 1001);
    const std::vector<std::string> expected = {
        "a #1 7 at 1000", "b #1 7 at 1000", "c #1 7 at 1000", "a pause",        "c pause",
        "a resume",       "c resume",       "a #2 8 at 1001", "b #2 8 at 1001", "c #2 8 at 1001",
    };
    EXPECT_EQ(said, expected);
}

TEST(SampleFeed, AListBeyondItsRoomIsRefused)
{
    std::vector<std::string> said;
    named_subscriber one{"one", &said};
    sample_feed feed;
    for (std::size_t i = 0; i < MOST_SUBSCRIBERS; ++i)
        feed.subscribe({&one, named_subscriber::sample, nullptr});
    // One object fills the list because the same subscriber may be entered repeatedly. The refused
    // entry must not disturb it: one sample then gives exactly MOST_SUBSCRIBERS lines.
    EXPECT_THROW(feed.subscribe({&one, named_subscriber::sample, nullptr}), std::length_error);
    feed.hand_sample(make_sample(2026, 1, 2, 3, 4, 5, 6, 7), 1000);
    EXPECT_EQ(said.size(), MOST_SUBSCRIBERS);
}

} // namespace
