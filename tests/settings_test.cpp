#include <gtest/gtest.h>

#include "app/settings.h"

namespace {

TEST(Settings, LogFromTheStart)
{
    struct {
        const char *value;
        bool understood;
        bool at_start;
    } const cases[] = {
        {nullptr, true, false}, {"off", true, false}, {"on", true, true},
        {"ON", false, false},   {"yes", false, false}, {"", false, false},
    };
    for (const auto &c : cases) {
        bool at_start = true;
        const std::string refusal = read_log_setting(c.value, at_start);
        EXPECT_EQ(refusal.empty(), c.understood) << (c.value ? c.value : "unset") << ": " << refusal;
        EXPECT_EQ(at_start, c.at_start);
    }
    bool at_start;
    EXPECT_EQ(read_log_setting("of\nf", at_start), "vantor: VANTOR_LOG=of\\nf is not understood (use VANTOR_LOG=on "
                                                  "to log from the start, or VANTOR_LOG=off)");
}

TEST(Settings, SnapshotEverySoManySeconds)
{
    struct {
        const char *value;
        int seconds; // 0: refused, or no snapshots when unset
        const char *path;
    } const cases[] = {
        {nullptr, 0, "vantor.png"},
        {"60", 60, "vantor.png"},
        {"1:/var/www/html/sun.png", 1, "/var/www/html/sun.png"},
        {"86400:day.png", 86400, "day.png"},
        {"0", 0, nullptr},
        {"86401", 0, nullptr},
        {"-5", 0, nullptr},
        {"60s", 0, nullptr},
        {"60:", 0, nullptr},
        {":x.png", 0, nullptr},
        {"", 0, nullptr},
    };
    for (const auto &c : cases) {
        snapshot_setting setting;
        const std::string refusal = read_snapshot_setting(c.value, setting);
        const char *shown = c.value ? c.value : "unset";
        if (!c.path) {
            EXPECT_NE(refusal.find("vantor: VANTOR_SNAPSHOT="), std::string::npos) << shown;
            EXPECT_NE(refusal.find("SECONDS from 1 to 86400"), std::string::npos) << shown;
            continue;
        }
        EXPECT_EQ(refusal, "") << shown;
        EXPECT_EQ(setting.seconds, c.seconds) << shown;
        EXPECT_EQ(setting.path, c.path) << shown;
    }
}

} // namespace
