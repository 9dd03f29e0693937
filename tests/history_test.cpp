#include <gtest/gtest.h>

#include <cstring>

#include "acquisition/history.h"
#include "sample/sample_feed.h"
#include "sample_fixture.h"

namespace {

// Every field different from sample to sample, so a copy from the wrong slot shows.
flux_sample numbered(int n)
{
    return make_sample(2000 + n, n % 12 + 1, n % 28 + 1, n % 24, n % 60, (n + 7) % 60, n % 100, n % 256);
}

bool same(const flux_sample &a, const flux_sample &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A history fed as the tick feeds it: numbered(0) first, so sample n is numbered(n - 1).
struct fed_history {
    sample_history history;
    sample_feed feed;

    fed_history() { feed.subscribe(history.subscriber()); }
    void hand(int count)
    {
        for (int n = 0; n < count; ++n)
            feed.hand_sample(numbered(static_cast<int>(history.newest_sequence())), 0);
    }
};

// What the status fields show before the first sample: zeros, and no pause.
TEST(History, AFreshOneHoldsNoSample)
{
    const sample_history history;
    flux_history copy;
    EXPECT_EQ(history.copy(copy), 0u);
    EXPECT_TRUE(same(history.newest(), flux_sample{}));
    EXPECT_FALSE(history.reading_missing());
}

TEST(History, EachSampleShiftsEveryOtherOneSlotOlder)
{
    struct {
        int samples;
        int slot;
        int holds; // the sample now in the slot, as numbered(holds); -1: still zero
    } const cases[] = {
        {1, NEWEST_SLOT, 0},   {1, 499, -1},        // the first alone, at the bottom
        {2, 499, 0},           {2, 498, -1},        // one slot up for each sample after it
        {501, 0, 0},           {501, 500, 500},     // a full history
        {502, 0, 1},           {502, 1, 2},         // the oldest dropped, its neighbour in its place
        {502, 250, 251},       {502, 499, 500},     {502, NEWEST_SLOT, 501},
    };
    for (const auto &c : cases) {
        fed_history fed;
        fed.hand(c.samples);
        flux_history copy;
        EXPECT_EQ(fed.history.copy(copy), static_cast<std::uint64_t>(c.samples)) << "numbered from 1";
        const flux_sample expected = c.holds < 0 ? flux_sample{} : numbered(c.holds);
        EXPECT_TRUE(same(copy[c.slot], expected)) << c.samples << " samples, slot " << c.slot;
        EXPECT_TRUE(same(fed.history.newest(), numbered(c.samples - 1)));
    }
}

TEST(History, FollowsTheFeedsPauses)
{
    fed_history fed;
    fed.hand(3);
    fed.feed.hand_missing_reading();
    EXPECT_TRUE(fed.history.reading_missing());
    EXPECT_EQ(fed.history.newest_sequence(), 3u) << "a tick without a reading takes no number";
    EXPECT_TRUE(same(fed.history.newest(), numbered(2))) << "the last reading stays";
    fed.hand(1);
    EXPECT_FALSE(fed.history.reading_missing());
    EXPECT_EQ(fed.history.newest_sequence(), 4u);
}

} // namespace
