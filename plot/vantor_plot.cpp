// vantor-plot: one day of the station's logs as a picture of flux against the time of day.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "plot/day_log.h"
#include "plot/day_plot.h"

namespace {

constexpr const char USAGE[] =
    "usage: vantor-plot [--day YYYY-MM-DD] [--mean SECONDS] [--title TEXT] [-o OUT.png|OUT.svg] LOG...";

struct options {
    plot_request request{"", "vantor solar flux", 0, ""};
    std::vector<std::string> logs;
};

int refuse(const std::string &why)
{
    std::fprintf(stderr, "vantor-plot: %s\n", why.c_str());
    return 1;
}

bool is_date(const std::string &text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

bool is_seconds(const std::string &text, double &seconds)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    seconds = std::stod(text);
    return seconds >= 1 && seconds <= SECONDS_PER_DAY;
}

bool ends_with(const std::string &text, const std::string &end)
{
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The reason the command line is wrong, or "" when it is right.
std::string parse(int argc, char **argv, options &chosen)
{
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const bool takes_value = word == "--day" || word == "--mean" || word == "--title" || word == "-o";
        if (takes_value && i + 1 >= argc)
            return word + " needs a value (" + USAGE + ")";
        if (word == "--day") {
            chosen.request.date = argv[++i];
            if (!is_date(chosen.request.date))
                return "--day " + chosen.request.date + " is not a date YYYY-MM-DD";
        } else if (word == "--mean") {
            const std::string value = argv[++i];
            if (!is_seconds(value, chosen.request.mean_window))
                return "--mean " + value + " is not a number of seconds from 1 to 86400";
        } else if (word == "--title") {
            chosen.request.title = argv[++i];
        } else if (word == "-o") {
            chosen.request.output = argv[++i];
            if (!ends_with(chosen.request.output, ".png") && !ends_with(chosen.request.output, ".svg"))
                return "-o " + chosen.request.output + ": the picture's name must end in .png or .svg";
        } else if (word.size() > 1 && word[0] == '-') {
            return "unknown option " + word + " (" + USAGE + ")";
        } else {
            chosen.logs.push_back(word);
        }
    }
    return chosen.logs.empty() ? std::string("no log given (") + USAGE + ")" : "";
}

std::string read_logs(const std::vector<std::string> &names, log_days &days)
{
    for (const std::string &name : names) {
        if (name == "-") {
            read_log(std::cin, days);
            continue;
        }
        std::ifstream in(name);
        if (!in)
            return "cannot read " + name + ": " + std::strerror(errno);
        read_log(in, days);
        if (in.bad())
            return "cannot read " + name + ": read error";
    }
    sort_days(days);
    return "";
}

} // namespace

int main(int argc, char **argv)
{
    options chosen;
    if (const std::string wrong = parse(argc, argv, chosen); !wrong.empty())
        return refuse(wrong);
    log_days days;
    if (const std::string wrong = read_logs(chosen.logs, days); !wrong.empty())
        return refuse(wrong);
    if (days.skipped > 0)
        std::fprintf(stderr, "vantor-plot: skipped %zu %s\n", days.skipped,
                     days.skipped == 1 ? "line that is not a sample or separator line"
                                       : "lines that are not sample or separator lines");
    plot_request &request = chosen.request;
    if (request.date.empty())
        request.date = days.last_day;
    const auto day = days.days.find(request.date);
    if (request.date.empty() || day == days.days.end())
        return refuse(request.date.empty() ? "no readings in the logs given"
                                            : "no readings of " + request.date + " in the logs given");
    if (request.output.empty())
        request.output = "flux-" + request.date + ".png";
    if (!plot_day(day->second, request))
        return refuse("cannot write " + request.output);
    return 0;
}
