/*
 * Checks how the program reads its command line: the exact names of the screen modes, the word
 * that suppresses the caution, and the requests for help and version. The table of settings is
 * held against both the help text and the check for unknown variables, so a setting added to one
 * place only is noticed.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/settings.h"

namespace {

TEST(CommandLine, ResolutionNamesAreExact)
{
    struct {
        const char *name;
        int width;
        int height;
    } const cases[] = {
        {"320x200", 320, 200}, {"640x480", 640, 480}, {"800x600", 800, 600}, {"1024x768", 1024, 768},
        {"640X480", 0, 0},     {"640x480 ", 0, 0},    {"1280x1024", 0, 0},   {"", 0, 0},
    };
    for (const auto &c : cases) {
        const resolution *mode = find_resolution(c.name);
        // A width of 0 in the table marks a name that must not be found: another case, a trailing
        // space, an unlisted mode or nothing.
        if (c.width == 0) {
            EXPECT_EQ(mode, nullptr) << c.name;
        } else {
            ASSERT_NE(mode, nullptr) << c.name;
            EXPECT_EQ(mode->width, c.width);
            EXPECT_EQ(mode->height, c.height);
        }
    }
}

TEST(CommandLine, OnlyTheExactWordOrItsSlashedSpellingSuppressesTheCaution)
{
    // The word counts only as the fourth argument after the program's name: something after it
    // does no harm, something in its place does.
    struct {
        std::vector<std::string> args;
        bool caution;
    } const cases[] = {
        {{"vantor", "640x480", "flux.log"}, true},
        {{"vantor", "640x480", "flux.log", "nowarning"}, false},
        {{"vantor", "640x480", "flux.log", "/nowarning"}, false}, // as the caution screen itself advises
        {{"vantor", "640x480", "flux.log", "NOWARNING"}, true},
        {{"vantor", "640x480", "flux.log", "nowarning", "extra"}, false},
        {{"vantor", "640x480", "flux.log", "other", "nowarning"}, true},
    };
    for (const auto &c : cases) {
        std::vector<char *> argv;
        // The pointers borrow the strings of c.args, which outlive the call; the cast is only
        // there because argv is not const.
        for (const std::string &arg : c.args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        EXPECT_EQ(caution_wanted(static_cast<int>(argv.size()), argv.data()), c.caution)
            << c.args.size() << " arguments, last " << c.args.back();
    }
}

TEST(CommandLine, HelpAndVersionAreTheOnlyArgument)
{
    struct {
        std::vector<std::string> args;
        information_request asked;
    } const cases[] = {
        {{"vantor", "--help"}, information_request::help},
        {{"vantor", "--version"}, information_request::version},
        {{"vantor"}, information_request::none},
        {{"vantor", "640x480", "--help"}, information_request::none},
        {{"vantor", "-h"}, information_request::none},
    };
    for (const auto &c : cases) {
        std::vector<char *> argv;
        for (const std::string &arg : c.args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        EXPECT_EQ(information_asked(static_cast<int>(argv.size()), argv.data()), c.asked) << c.args.back();
    }
    const std::string help = help_text("vantor");
    for (const char *word : {"Usage: vantor", "VANTOR_SOURCE", "VANTOR_LOG", "VANTOR_SNAPSHOT", "VANTOR_HTTP", "VANTOR_INTERVAL",
                             "VANTOR_ZOOM", "VANTOR_KEYS", "VANTOR_SCREEN", "F1", "F5", "Escape", "SIGUSR1"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

// Each setting is a line of --help, and is known: none is left out of the help, or called unknown
// when it is set.
TEST(CommandLine, EverySettingIsInTheHelpAndKnown)
{
    const std::string help = help_text("vantor");
    std::vector<std::string> variables;
    for (const station_setting &setting : STATION_SETTINGS) {
        // Starting at the line break and indent, the search can't match a name in the middle of a
        // sentence or at the end of a longer name.
        const std::string shown = std::string("\n  ") + setting.name + "=" + setting.value_form;
        const std::size_t at = help.find(shown);
        ASSERT_NE(at, std::string::npos) << setting.name;
        // White space has to follow, or a value form that is merely the beginning of the one shown
        // would pass.
        EXPECT_TRUE(std::isspace(static_cast<unsigned char>(help.at(at + shown.size())))) << setting.name;
        variables.push_back(std::string(setting.name) + "=x");
    }
    // Pointers are taken only once all strings are stored, as a growing vector moves them. The
    // null at the end closes the list, as in a process's environment.
    std::vector<const char *> environment;
    for (const std::string &variable : variables)
        environment.push_back(variable.c_str());
    environment.push_back(nullptr);
    EXPECT_EQ(unknown_setting_lines(environment.data()), std::vector<std::string>{});
}

TEST(CommandLine, NoLogosAt320x200)
{
    EXPECT_FALSE(logos_wanted(*find_resolution("320x200")));
    EXPECT_TRUE(logos_wanted(*find_resolution("640x480")));
}

} // namespace
