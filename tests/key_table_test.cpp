#include <gtest/gtest.h>

#include <deque>

#include "app/key_table.h"

namespace {

TEST(KeyTable, EveryCommandKeyHasItsValue)
{
    struct {
        int value;
        const char *name;
    } const cases[] = {
        {0x2F00, "F1"},     {0x3000, "F2"},           {0x3100, "F3"},          {0x3200, "F4"},
        {0x3300, "F5"},     {0x3B1B, "Escape"},       {0x582D, "keypad minus"}, {0x592B, "keypad plus"},
    };
    for (const auto &c : cases) {
        const key_binding *binding = find_binding(c.value);
        ASSERT_NE(binding, nullptr) << c.name;
        EXPECT_STREQ(binding->name, c.name);
    }
}

TEST(KeyTable, KeysThatNoCommandUses)
{
    const int unmanaged[] = {
        0x1171, // q
        0x3D2D, // the main keyboard's minus
        0x2F31, // F1's scancode with a character: the whole value counts
        0x002D, // a bare '-'
        0,      // no key
    };
    for (int key : unmanaged)
        EXPECT_EQ(find_binding(key), nullptr) << key;
}

TEST(KeyTable, DispatchChangesTheStationsState)
{
    struct {
        int key;
        int zoom_before;
        int zoom_after;
        int quit_after;
    } const cases[] = {
        {0x592B, 2, 3, 0},   {0x592B, 10, 10, 0}, {0x582D, 2, 1, 0},    {0x582D, 1, 1, 0},
        {0x3B1B, 2, 2, -1},  {0, 2, 2, 0},        {0x1171, 2, 2, -1},   {0x3D2D, 5, 5, -1},
    };
    for (const auto &c : cases) {
        station st;
        st.vertical_zoom = c.zoom_before;
        dispatch_key(st, c.key);
        EXPECT_EQ(st.vertical_zoom, c.zoom_after) << "key " << c.key;
        EXPECT_EQ(st.quit_requested, c.quit_after) << "key " << c.key;
    }
}

std::deque<int> waiting;

int fake_pressed()
{
    return !waiting.empty();
}

int fake_read()
{
    const int key = waiting.front();
    waiting.pop_front();
    return key;
}

TEST(KeyTable, LastWaitingKeyWins)
{
    struct {
        std::deque<int> keys;
        int last;
    } const cases[] = {
        {{}, 0},
        {{0x3300, 0x3300, 0x3300}, 0x3300}, // three F5 give one step
        {{0x3B1B, 0x3300}, 0x3300},         // Escape then F5: only F5 acts
        {{0x3300, 0x3B1B}, 0x3B1B},
    };
    for (const auto &c : cases) {
        waiting = c.keys;
        EXPECT_EQ(read_last_key(fake_pressed, fake_read), c.last);
        EXPECT_TRUE(waiting.empty()) << "every waiting key is read";
    }
}

} // namespace
