#include <gtest/gtest.h>

#include <cstring>

#include "acquisition/history.h"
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

void fill_numbered()
{
    for (int i = 0; i < HISTORY_SLOTS; ++i)
        record[i] = numbered(i);
}

TEST(History, ClearedSlotsReadAsZero)
{
    fill_numbered();
    clear_history();
    const flux_sample zero{};
    for (int i = 0; i < HISTORY_SLOTS; ++i)
        ASSERT_TRUE(same(record[i], zero)) << "slot " << i;
    EXPECT_TRUE(same(newest_sample(), zero));
}

TEST(History, ShiftMovesEverySlotOneOlder)
{
    fill_numbered();
    shift_history();
    struct {
        int slot;
        int holds; // the number of the sample now in the slot
    } const cases[] = {
        {0, 1},     // the old slot 0 is dropped, slot 1 takes its place
        {1, 2},     {250, 251},
        {499, 500}, // the previous newest
        {500, 500}, // still there until the tick overwrites it
    };
    for (const auto &c : cases)
        EXPECT_TRUE(same(record[c.slot], numbered(c.holds))) << "slot " << c.slot;
}

TEST(History, ShiftOfClearedHistoryKeepsZeros)
{
    clear_history();
    record[NEWEST_SLOT] = numbered(42);
    shift_history();
    const flux_sample zero{};
    EXPECT_TRUE(same(record[498], zero));
    EXPECT_TRUE(same(record[499], numbered(42)));
}

TEST(History, CopyIsTheWholeHistory)
{
    fill_numbered();
    flux_history copy;
    copy_history(copy);
    EXPECT_EQ(std::memcmp(copy, record, sizeof copy), 0);
    EXPECT_TRUE(same(newest_sample(), numbered(500)));
}

} // namespace
