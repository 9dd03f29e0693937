#include <gtest/gtest.h>

#include <cstring>

#include "acquisition/history.h"

namespace {

flux_sample numbered(int n)
{
    flux_sample s{};
    s.date = {static_cast<int16_t>(2000 + n), static_cast<int8_t>(n % 28 + 1), static_cast<int8_t>(n % 12 + 1)};
    s.time = {static_cast<uint8_t>(n % 60), static_cast<uint8_t>(n % 24), static_cast<uint8_t>(n % 100),
              static_cast<uint8_t>((n + 7) % 60)};
    s.flux = n % 256;
    return s;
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
