/*
 * Follows a key from the keyboard queue to its effect: read_next_key takes one waiting key per
 * pass, find_binding looks its value up, and dispatch_key changes a station or calls one of its
 * effects. The effects are replaced by functions that append a line to a shared list, so nothing
 * is saved or timed, and the keyboard is replaced by a queue. Each dispatch case starts with a new
 * station, because keys change its state.
 */
#include <allegro.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "app/key_table.h"
#include "app/main_loop.h"

namespace {

// A value holds the scancode in the high byte and the character in the low one: 0x3B1B is Escape
// with character 27. "plus" and "equals" share scancode 0x3E and differ only in the character.
TEST(KeyTable, EveryCommandKeyHasItsValue)
{
    struct {
        int value;
        const char *name;
    } const cases[] = {
        {0x2F00, "F1"},     {0x3000, "F2"},           {0x3100, "F3"},          {0x3200, "F4"},
        {0x3300, "F5"},     {0x3B1B, "Escape"},       {0x582D, "keypad minus"}, {0x592B, "keypad plus"},
        {0x3D2D, "minus"},  {0x3E2B, "plus"},         {0x3E3D, "equals"},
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
        0x0C2D, // a minus on another key's scancode
        0x2F31, // F1's scancode with a character: the whole value counts
        0x002D, // a bare '-'
        0,      // no key
    };
    for (int key : unmanaged)
        EXPECT_EQ(find_binding(key), nullptr) << key;
}

// What the commands asked of the program, in order.
std::vector<std::string> effects_seen;

// The functions capture nothing and record into the global list, which keeps its lines between
// tests; a test that compares it has to clear it first.
const station_effects recording_effects = {
    [](int index) { effects_seen.push_back("sample every " + std::to_string(acquisition_interval[index])); },
    [](flux_log &, const char *name) { effects_seen.push_back(std::string("toggle log ") + name); },
    [](BITMAP *, int width, int height) {
        effects_seen.push_back("hard copy " + std::to_string(width) + "x" + std::to_string(height));
    },
    [](flux_log &) { effects_seen.push_back("separator"); },
    [](int value) { effects_seen.push_back("not managed " + std::to_string(value)); },
};

// Zoom stays within 1 to 10: plus at 10 and minus at 1 change nothing. Value 0 is no key and does
// nothing, while 0x1171, which has no binding, asks to quit just as Escape does.
TEST(KeyTable, DispatchChangesTheStationsState)
{
    struct {
        int key;
        int zoom_before;
        int zoom_after;
        int quit_after;
    } const cases[] = {
        {0x592B, 2, 3, 0},   {0x592B, 10, 10, 0}, {0x582D, 2, 1, 0},    {0x582D, 1, 1, 0},
        {0x3B1B, 2, 2, -1},  {0, 2, 2, 0},        {0x1171, 2, 2, -1},   {0x3D2D, 5, 4, 0},
        {0x3E2B, 5, 6, 0},   {0x3E3D, 10, 10, 0},
    };
    for (const auto &c : cases) {
        flux_log log;
        station st;
        st.log = &log;
        st.effects = &recording_effects;
        st.vertical_zoom = c.zoom_before;
        dispatch_key(st, c.key);
        EXPECT_EQ(st.vertical_zoom, c.zoom_after) << "key " << c.key;
        EXPECT_EQ(st.quit_requested, c.quit_after) << "key " << c.key;
    }
}

// The interval index starts at 3. F4 takes it to 2 and then 1, where it stays, though the effect
// is still asked for a third time; F5 takes it to 4. The unbound key 0x1171 is reported as decimal
// 4465.
TEST(KeyTable, CommandsAskTheProgramForTheirEffects)
{
    struct {
        std::vector<int> keys;
        std::vector<std::string> effects;
        int interval_index;
    } const cases[] = {
        {{KEY_F1 << 8, KEY_F1 << 8}, {"toggle log flux.log", "toggle log flux.log"}, 3},
        {{KEY_F2 << 8}, {"hard copy 640x480"}, 3},
        {{KEY_F3 << 8}, {"separator"}, 3},
        {{KEY_F4 << 8, KEY_F4 << 8, KEY_F4 << 8}, {"sample every 250", "sample every 100", "sample every 100"}, 1},
        {{KEY_F5 << 8}, {"sample every 1000"}, 4},
        {{0x1171}, {"not managed 4465"}, 3},
        {{(KEY_PLUS_PAD << 8) | '+', (KEY_ESC << 8) | 27}, {}, 3},
    };
    for (const auto &c : cases) {
        flux_log log;
        station st;
        st.log = &log;
        st.effects = &recording_effects;
        st.log_file_name = "flux.log";
        st.lay.screen_w = 640;
        st.lay.screen_h = 480;
        effects_seen.clear();
        for (int key : c.keys)
            dispatch_key(st, key);
        EXPECT_EQ(effects_seen, c.effects) << "first key " << c.keys[0];
        EXPECT_EQ(st.interval_index, c.interval_index) << "first key " << c.keys[0];
    }
}

// The maximum goes back to 0 and the minimum to 255, the opposite ends of the range, so that later
// readings can set both afresh.
TEST(KeyTable, MarkerResetStartsTheExtremesAgain)
{
    flux_log log;
    station st;
    st.log = &log;
    st.effects = &recording_effects;
    st.markers.flux_max.flux = 200;
    st.markers.flux_min.flux = 3;
    dispatch_key(st, KEY_F3 << 8);
    EXPECT_EQ(st.markers.flux_max.flux, 0);
    EXPECT_EQ(st.markers.flux_min.flux, 255);
}

std::deque<int> waiting;

int fake_pressed()
{
    return !waiting.empty();
}

int fake_read()
{
    // Taking the front of an empty deque is undefined, so read_next_key must ask fake_pressed
    // before it reads.
    const int key = waiting.front();
    waiting.pop_front();
    return key;
}

TEST(KeyTable, EveryWaitingKeyActsInItsOwnPassInOrder)
{
    struct {
        std::deque<int> keys;
        std::vector<int> passes;
    } const cases[] = {
        {{}, {0}},
        {{0x3300, 0x3300, 0x3300}, {0x3300, 0x3300, 0x3300, 0}}, // three F5 give three steps
        {{0x2F00, 0x3000}, {0x2F00, 0x3000, 0}},                 // F1 then F2: the log and a hard copy
        {{0x3300, 0x3B1B}, {0x3300, 0x3B1B, 0}},
    };
    for (const auto &c : cases) {
        waiting = c.keys;
        std::vector<int> passes;
        // The pass that returns 0 is recorded too, so an empty queue gives one pass and three keys
        // give four. A key left over or taken out of turn would show in the list.
        do
            passes.push_back(read_next_key(fake_pressed, fake_read));
        while (passes.back() != 0);
        EXPECT_EQ(passes, c.passes);
    }
}

} // namespace
