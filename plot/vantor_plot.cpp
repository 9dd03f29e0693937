// vantor-plot: days of the station's logs as a picture of flux against the time of day.
#include <malloc.h>
#include <plplot.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "logs/calendar.h"
#include "plot/command_line.h"
#include "plot/day_plot.h"
#include "plot/day_plot_station.h"
#include "logs/events_search.h"
#include "logs/log_input.h"
#include "logs/quiet_sun.h"
#include "plot/output_file.h"
#include "plot/station_option.h"
#include "sample/stderr_line.h"
#include "logs/time_zone.h"

namespace {

constexpr const char PROGRAM[] = "vantor-plot";
constexpr const char USAGE[] = "usage: vantor-plot [--day DATE | --from DATE [--to DATE] | --days N [--day DATE]] "
                               "[--start HH:MM] [--end HH:MM] [--overlay] [--events] [--quiet-sun] [--mean SECONDS] [--ymin FLUX] [--ymax FLUX] [--title TEXT] "
                               "[--zone NAME] [--station-file PATH [--adu]] [--format png|svg] [-o OUT.png|OUT.svg] LOG...";
constexpr const char HELP[] =
    "Draws the station's flux logs against the time of day (- reads a log from standard input).\n"
    "  --day DATE            the day (YYYY-MM-DD); the latest day in the logs unless given\n"
    "  --from DATE --to DATE the days from one to the other, a strip each (--to: the latest day)\n"
    "  --days N              the N days ending at --day, or at the latest day in the logs\n"
    "  --overlay             the days over one another on one axis, a colour each\n"
    "  --start HH:MM         the part of the day shown begins here (00:00 unless given)\n"
    "  --end HH:MM           ... and ends here (24:00 unless given)\n"
    "  --events              each burst shaded from its begin to its end, its peak marked with its\n"
    "                        height above the quiet level (found as vantor-events finds them)\n"
    "  --quiet-sun           the quiet sun's flux a day (as vantor-events --quiet-sun), the 31 days\n"
    "                        ending at --day or the latest day unless --from or --days say others;\n"
    "                        needs --station-file with the site\n"
    "  --mean SECONDS        a running mean over so many seconds, 1 to 86400\n"
    "  --ymin FLUX           the flux axis begins here, in the unit drawn (0 unless given) ...\n"
    "  --ymax FLUX           ... and ends here (the converter's or the board's top unless given)\n"
    "  --title TEXT          the title's text (\"vantor solar flux\" unless given)\n"
    "  --zone NAME           the zone of the station's clock, named on the time axis (TZ unless given)\n"
    "  --station-file PATH   the station's file (vantor-station(5)): with its site, the hours the sun\n"
    "                        is below the horizon shaded and its transit marked; with calibrations\n"
    "                        covering every day shown, the flux in solar flux units (sfu)\n"
    "  --adu                 the flux in the converter's units although the station's file calibrates\n"
    "  -o OUT.png|OUT.svg    the picture (flux-DATE.png unless given); a device or a pipe is written into\n"
    "  --format png|svg      the picture's format, where the name does not say it (png for a device)\n"
    "  --help, --version\n";

// Strips of a day's height each make a tall picture; beyond this it is no longer one to look at.
constexpr std::size_t MOST_DAYS = 100;

const std::vector<known_option> OPTIONS = {
    {"--day", true},   {"--from", true},    {"--to", true},    {"--days", true},  {"--start", true},
    {"--end", true},   {"--overlay", false}, {"--mean", true},  {"--ymin", true}, {"--ymax", true}, {"--title", true}, {"--zone", true},
    {"-o", true},      {"--events", false}, {"--help", false},   {"--version", false},
    {"--station-file", true}, {"--adu", false}, {"--format", true}, {"--quiet-sun", false},
};

struct plot_command {
    // Only the title is a lasting default. The zone's name comes from use_time_zone, the full
    // scale from the logs once they are read, and the unit from choose_units, so the request is
    // complete only shortly before the drawing is made.
    plot_request request{"vantor solar flux", "", 0, false, {}, false};
    // One day with no ends set, meaning the latest in the logs; parse makes it 31 for --quiet-sun.
    day_selection days{std::nullopt, std::nullopt, 1};
    std::string zone; // as given; the request has its name
    std::string output;
    // May still be empty after parse, when neither -o nor --format was given; plot and
    // plot_quiet_sun then put png.
    std::string format; // "png" or "svg": --format's, the name's, or for a device png
    bool events = false;
    bool quiet_sun = false;
    bool adu = false;
    station_description station; // by --station-file
    std::string station_path;
    std::vector<std::string> logs;
};

// "HH:MM" from 00:00 to 24:00, as seconds of the day.
bool parse_clock(const std::string &text, double &seconds)
{
    const auto digit = [&text](std::size_t i) { return std::isdigit(static_cast<unsigned char>(text[i])) != 0; };
    // The length is tested first so that the fixed positions after it exist, and the four digit
    // tests mean that stoi below cannot throw.
    if (text.size() != 5 || text[2] != ':' || !digit(0) || !digit(1) || !digit(3) || !digit(4))
        return false;
    const int hours = std::stoi(text.substr(0, 2)), minutes = std::stoi(text.substr(3, 2));
    // Written even when the time is then refused: 24:30 leaves 88200 here and returns false, so
    // the caller must not use the value without the result.
    seconds = hours * 3600.0 + minutes * 60.0;
    // The day's end is allowed: 24:00 gives 86400 and passes, 24:01 gives 86460 and does not.
    // 12:75 fails on its minutes.
    return minutes < 60 && seconds <= SECONDS_PER_DAY;
}

std::string parse_window(const parsed_command &parsed, time_window &window)
{
    for (const char *name : {"--start", "--end"}) {
        if (!parsed.has(name))
            continue;
        const std::string &text = parsed.options.at(name);
        // The name is made a std::string for the comparison, since two char pointers would be
        // compared by address.
        if (!parse_clock(text, name == std::string("--start") ? window.start : window.end))
            return std::string(name) + " " + text + " is not a time of day HH:MM from 00:00 to 24:00";
    }
    // Also covers an option given alone, against the other's default: --start 24:00 by itself is
    // refused, as the day's end is not after it.
    if (window.start >= window.end)
        return "--start must come before --end";
    return "";
}

std::string parse_mean(const parsed_command &parsed, double &seconds)
{
    if (!parsed.has("--mean"))
        return "";
    const std::string &text = parsed.options.at("--mean");
    // Digits only and at most five of them, so stod below cannot throw and a sign, a fraction or
    // an exponent is refused.
    const bool number =
        !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos;
    // A malformed text leaves 0, which means no mean. 99999 gets through the digit test and is
    // refused by the range below.
    seconds = number ? std::stod(text) : 0;
    return number && seconds >= 1 && seconds <= SECONDS_PER_DAY
               ? ""
               : "--mean " + text + " is not a number of seconds from 1 to 86400";
}

// --ymin and --ymax: a flux 0 to 65535 each, the first below the second.
std::string parse_flux_axis(const parsed_command &parsed, plot_request &request)
{
    // Each name is paired with a pointer to its bound, so one body checks and fills both. A bound
    // not given stays unset, which plot later replaces by 0 or by the full scale.
    for (const auto &[name, bound] : {std::pair{"--ymin", &request.flux_low}, std::pair{"--ymax", &request.flux_high}}) {
        if (!parsed.has(name))
            continue;
        const std::string &text = parsed.options.at(name);
        // At most five digits reach stoi, which keeps it from throwing; 65536 to 99999 are then
        // refused by value.
        if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(text) > 65535)
            return std::string(name) + " " + text + " is not a flux from 0 to 65535";
        *bound = std::stoi(text);
    }
    // Only possible when both are given. A single bound is compared in plot, since the top of the
    // axis is not known until the logs have been read.
    if (request.flux_low && request.flux_high && *request.flux_low >= *request.flux_high)
        return "--ymin must be below --ymax";
    return "";
}

std::string parse(const parsed_command &parsed, plot_command &command)
{
    // Every parser in the braces is called, left to right, before the first message is looked for.
    // Each fills its part of the command directly, so nothing has to be copied over afterwards.
    for (const std::string &wrong : {parse_days(parsed, command.days), parse_window(parsed, command.request.window),
                                     parse_mean(parsed, command.request.mean_window),
                                     parse_flux_axis(parsed, command.request),
                                     parse_output(parsed, {"png", "svg"}, command.output, command.format)}) {
        if (!wrong.empty())
            return wrong;
    }
    if (parsed.has("--title"))
        command.request.title = parsed.options.at("--title");
    command.request.overlay = parsed.has("--overlay");
    command.events = parsed.has("--events");
    command.adu = parsed.has("--adu");
    command.quiet_sun = parsed.has("--quiet-sun");
    // A month unless the days are chosen otherwise: the series to set beside an observatory's.
    if (command.quiet_sun && !parsed.has("--from") && !parsed.has("--days")) {
        // Dropping the first day makes the days count back from --day's date, or from the latest
        // day when none is given. Ending on the 31st of a month, 31 days begin on its 1st.
        command.days.first.reset();
        command.days.count = 31;
    }
    if (parsed.has("--zone"))
        command.zone = parsed.options.at("--zone");
    if (const std::string wrong = read_station_option(parsed, command.station); !wrong.empty())
        return wrong;
    // Kept only for the message of choose_units, which names the file that lacks a calibration.
    if (parsed.has("--station-file"))
        command.station_path = parsed.options.at("--station-file");
    command.logs = parsed.logs;
    return command.logs.empty() ? std::string("no log given (") + USAGE + ")" : "";
}

// The time of day without a colon, for a file's name: 23400 seconds are 390 minutes and give
// "0630", 86400 give "2400". Seconds beyond a whole minute are dropped.
std::string clock_text(double seconds)
{
    char text[32];
    const int minutes = static_cast<int>(seconds / 60);
    std::snprintf(text, sizeof text, "%02d%02d", minutes / 60, minutes % 60);
    return text;
}

// Builds names such as flux-DATE.png, or flux-DATE_to_DATE_0600-1830_overlay.svg with every part
// present. The days must not be empty, which check_days has made sure of before plot calls this.
std::string default_output(const std::vector<day_count> &days, const plot_request &request, const std::string &format)
{
    std::string name = "flux-" + date_text(days.front().day);
    if (days.size() > 1)
        name += "_to_" + date_text(days.back().day);
    // The window is named only when it is less than the whole day, so that pictures of parts of
    // one day do not overwrite the whole day's or each other.
    if (request.window.start > 0 || request.window.end < SECONDS_PER_DAY)
        name += "_" + clock_text(request.window.start) + "-" + clock_text(request.window.end);
    return name + (request.overlay ? "_overlay." : ".") + format;
}

// Takes the first and the last of the list, so the list must be in order and hold at least one
// day.
std::string days_text(const std::vector<day_count> &days)
{
    if (days.size() == 1)
        return "of " + date_text(days.front().day);
    return "from " + date_text(days.front().day) + " to " + date_text(days.back().day);
}

// "" when the days can be plotted, else why not.
std::string check_days(const std::vector<day_count> &days)
{
    // Has to stay ahead of the next test, whose message calls days_text and so needs a first day.
    if (days.empty())
        return "no readings in the logs given (no line is a sample line); give the station's logs";
    if (days.size() > MOST_DAYS)
        return "the days asked for are " + std::to_string(days.size()) + " (" + days_text(days) +
               "); a plot shows at most " + std::to_string(MOST_DAYS) + ", choose fewer with --to or --days";
    return "";
}

std::string no_readings_shown(const std::vector<day_count> &days, const plot_request &request)
{
    // The exact comparison of doubles holds because the window is made of whole minutes, or is
    // left at its defaults.
    const bool whole_day = request.window.start == 0 && request.window.end == SECONDS_PER_DAY;
    return "no readings " + days_text(days) + (whole_day ? "" : " in the part of the day asked for") +
           " in the logs given; give the logs of " + (days.size() == 1 ? "that day" : "those days") +
           ", or choose others";
}

// The days read with a neighbour on each side (with_neighbours), cut back to those asked for.
std::vector<day_count> asked_days(std::vector<day_count> read, const day_selection &asked)
{
    // The last term handles a count that ends at a given day: 3 days ending at day 20 drop 17 and
    // earlier, leaving 18, 19 and 20.
    const auto outside = [&asked](const day_count &day) {
        return (asked.first && day.day < *asked.first) || (asked.last && day.day > *asked.last) ||
               (asked.count > 0 && asked.last && day.day <= *asked.last - asked.count);
    };
    read.erase(std::remove_if(read.begin(), read.end(), outside), read.end());
    // Ending at the latest day, only the day before was added.
    const auto count = static_cast<std::size_t>(asked.count);
    // Without a last day the end is the latest day in the logs, known only now. For 3 days, 4 were
    // read and the oldest one goes; when the logs hold 3 or fewer there is nothing to cut.
    if (count > 0 && !asked.last && read.size() > count)
        read.erase(read.begin(), read.end() - static_cast<std::ptrdiff_t>(count));
    return read;
}

// A day's readings, on the board's scale when its range is known (use_board_values).
std::string read_day_on_scale(int day, log_reader &logs, int full_scale, logged_day &into)
{
    const std::string wrong = logs.read_day(day, into);
    // Takes the full scale just as the log gives it, 0 included, and not the 255 that plot puts in
    // its place for the axis. On a failed read the day is not to be used; both callers return the
    // message at once.
    use_board_values(into, full_scale);
    return wrong;
}

// The days read with their neighbours, for the finder, which takes them at once.
std::string read_all(const std::vector<day_count> &days, log_reader &logs, int full_scale,
                     std::vector<logged_day> &read)
{
    // Makes read run parallel to days, each day's readings at the same index as its count.
    read.resize(days.size());
    for (std::size_t i = 0; i < days.size(); ++i) {
        if (const std::string wrong = read_day_on_scale(days[i].day, logs, full_scale, read[i]); !wrong.empty())
            return wrong;
    }
    return "";
}

// Every event of the days read, found in their readings as one record, as vantor-events finds them.
std::vector<burst_event> events_in(const std::vector<logged_day> &read, const day_selection &asked, int full_scale,
                                   const station_description &station)
{
    std::vector<burst_event> events;
    // The neighbouring days are searched as days of their own here, because a burst that began the
    // evening before may still run into the first day plotted. Events of other classes are left
    // out.
    for (const observed_day &day : observed_days(read, with_neighbours(asked), full_scale, station))
        std::copy_if(day.events.begin(), day.events.end(), std::back_inserter(events),
                     [](const burst_event &event) { return event.what == event_class::burst; });
    return events;
}

// The day's share of the events, in the unit drawn: those that run through some of it.
std::vector<burst_mark> bursts_of_day(int day, const std::vector<burst_event> &events,
                                      const station_description &station, const std::string &unit)
{
    std::vector<burst_mark> marks;
    for (const burst_event &found : events) {
        // Converted only when the plot is in sfu, so that the marks lie on the same scale as the
        // curve. The event is copied, and the list stays in its own unit for the next day.
        const burst_event event = unit == "sfu" ? as_described(found, station) : found;
        const burst_mark mark{seconds_from(day, event.begin), seconds_from(day, event.peak_time),
                              seconds_from(day, event.end),   event.peak,
                              event.above,                    event.lower_limit,
                              event.clipped_seconds};
        // Times are seconds from this day's midnight, so a burst from 23:50 to 00:05 is -600 to
        // 300 on the second day and 85800 to 86700 on the first. It is kept on both, and the marks
        // may reach outside the day.
        if (mark.end >= 0 && mark.begin <= SECONDS_PER_DAY)
            marks.push_back(mark);
    }
    return marks;
}

// The days a day at a time, each kept only as it is drawn: those read for the finder, or read now.
std::string draw_each_day(const std::vector<day_count> &days, std::vector<logged_day> &read, log_reader &logs,
                          int full_scale, const std::vector<burst_event> &events,
                          const station_description &station, day_drawing &drawing)
{
    for (const day_count &day : days) {
        // With --events the day was already read for the finder; without it read is empty, so the
        // search fails and the day is fetched from the logs now.
        const auto found =
            std::find_if(read.begin(), read.end(), [&day](const logged_day &d) { return d.day == day.day; });
        // Lives for one turn of the loop and is moved on into the drawing. A day taken from read
        // leaves an emptied entry behind, so the same day cannot be drawn twice from it.
        logged_day shown;
        if (found != read.end())
            shown = std::move(*found);
        else if (const std::string wrong = read_day_on_scale(day.day, logs, full_scale, shown); !wrong.empty())
            return wrong;
        // The unit comes from the drawing's own request, so choose_units must have settled it
        // before the drawing was made; the marks and the flux scale below both follow it.
        const std::string &unit = drawing.request().flux_unit;
        // Without a site there are no sun marks, and the day is drawn without its night shading
        // and transit.
        drawing.add(std::move(shown), bursts_of_day(day.day, events, station, unit),
                    station.site ? sun_of_day(*station.site, day.day) : sun_marks{},
                    flux_scale_of_day(station, day.day, unit));
    }
    return "";
}

std::string number_text(double value)
{
    // %g leaves out needless zeros: 255 is shown as "255" and 12.5 as "12.5" in the message about
    // the axis.
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// One unit for the whole plot: sfu where every day has a calibration, else adu, said.
void choose_units(plot_command &command, const std::vector<day_count> &days)
{
    std::vector<int> shown;
    for (const day_count &day : days)
        shown.push_back(day.day);
    // units_for_days looks at all the days shown together, because one axis cannot carry two
    // units. --adu is passed on so that it can overrule the calibrations.
    const flux_units units = units_for_days(command.station, shown, command.adu);
    // Only the first uncalibrated day is named, to keep the message to one line however many there
    // are. This is a remark, and the plot goes on in adu.
    if (!units.uncalibrated.empty())
        say_on_stderr("%s: %s has no calibration on or before it in %s; the plot is in adu (the converter's "
                      "units); plot the days from the first calibration on for sfu",
                      PROGRAM, date_text(units.uncalibrated.front()).c_str(),
                      command.station_path.c_str());
    // Puts the unit into the request. plot therefore reads the axis's bounds and makes the drawing
    // after this call.
    use_units(command.request, command.station, shown, units.unit);
}

// The measured days' quiet sun, in sfu where any is calibrated (those alone), else in adu.
std::vector<series_point> quiet_sun_points(const std::vector<quiet_sun> &suns, std::string &unit)
{
    // A single calibrated day is enough to choose sfu, and the days with none are then left out,
    // since a value in adu among them would be off the scale. With values for 5 days in adu and 2
    // of those in sfu, the series has 2 points.
    const bool in_sfu = std::any_of(suns.begin(), suns.end(), [](const quiet_sun &sun) { return sun.sfu.has_value(); });
    unit = in_sfu ? "sfu" : "adu";
    std::vector<series_point> points;
    for (const quiet_sun &sun : suns) {
        // An optional without a value tests false, so a day on which the quiet sun was not
        // measured gives no point instead of a 0.
        if (const std::optional<double> value = in_sfu ? sun.sfu : sun.adu)
            points.push_back({sun.day, *value});
    }
    return points;
}

// Called from plot with the zone already set, and with output already open when -o named it. All
// the days are held at once here, as the event finder and quiet_suns need them together.
int plot_quiet_sun(plot_command &command, output_file &output)
{
    // Refused before the logs are opened, as no log could make up for a missing site.
    if (!command.station.site)
        return refusal_status(PROGRAM, "--quiet-sun needs the station's site, where the sun's passage is worked out "
                                       "from; give --station-file with latitude and longitude");
    day_log log(with_neighbours(command.days), MOST_READINGS_A_DAY);
    log_reader logs(log, file_reading::finished);
    if (const std::string wrong = open_logs(command.logs, logs); !wrong.empty())
        return refusal_status(PROGRAM, wrong);
    if (const std::string wrong = logs.read(); !wrong.empty())
        return refusal_status(PROGRAM, wrong);
    std::vector<logged_day> read;
    if (const std::string wrong = read_all(log.counts(), logs, log.full_scale(), read); !wrong.empty())
        return refusal_status(PROGRAM, wrong);
    // Where the log gives 0 for its full scale, 255 is taken, the top of an 8-bit reading.
    // read_all above still gets the log's own figure.
    const int full_scale = log.full_scale() == 0 ? 255 : log.full_scale();
    // read holds the neighbouring days as well, while command.days limits what comes back to the
    // days asked for; the list's first and last days are then the ends of the series.
    const std::vector<observed_day> observed = observed_days(read, command.days, full_scale, command.station);
    if (observed.empty())
        return refusal_status(PROGRAM, "no readings of the days asked for in the logs given; give the logs of those "
                                       "days, or choose others");
    std::string unit;
    const std::vector<series_point> points = quiet_sun_points(quiet_suns(read, observed, command.station), unit);
    report_skipped(PROGRAM, log.skipped());
    // Taken from the observed days and not from the points, so the axis also spans days at either
    // end on which nothing was measured.
    const int first = observed.front().day, last = observed.back().day;
    const std::string span = date_text(first) + (first == last ? "" : " to " + date_text(last));
    if (points.empty())
        return refusal_status(PROGRAM, "the quiet sun was measured on none of the days from " + span +
                                       "; vantor-events --quiet-sun says why for each");
    if (command.format.empty())
        command.format = "png";
    // Remembered before the default name is filled in, because afterwards an output that was
    // opened by plot could not be told from one still to be opened.
    const bool named = !command.output.empty();
    if (!named)
        command.output = "quiet-sun-" + date_text(first) + (first == last ? "" : "_to_" + date_text(last)) + "." +
                         command.format;
    // The title tells how many days have a point, such as 28 of 31, so gaps in the series are not
    // overlooked.
    const series_request request{command.request.title + " - quiet sun, " + span + " (" +
                                     std::to_string(points.size()) + " of " + std::to_string(observed.size()) +
                                     " days measured)",
                                 "quiet sun (" + unit + ")", first, last, command.format == "svg"};
    // Drawn before a file with the default name is opened, so a drawing that fails leaves nothing
    // begun under that name.
    const std::string picture = draw_series(points, request);
    if (picture.empty())
        return refusal_status(PROGRAM, "the plotting library gave no picture for " + command.output + "; see its message above");
    if (!named)
        if (const std::string wrong = output.open(command.output); !wrong.empty())
            return refusal_status(PROGRAM, wrong);
    if (const std::string wrong = output.write_whole(picture); !wrong.empty())
        return refusal_status(PROGRAM, wrong);
    return 0;
}

// The command is not const because the run completes it: the zone's name, the full scale, the
// format, the output's name and the unit are all filled in on the way.
int plot(plot_command &command)
{
    if (const std::string wrong = use_time_zone(command.zone, command.request.zone); !wrong.empty())
        return refusal_status(PROGRAM, wrong);
    output_file output;
    // A picture that cannot be written is said before the logs are read.
    if (!command.output.empty())
        if (const std::string wrong = output.open(command.output); !wrong.empty())
            return refusal_status(PROGRAM, wrong);
    // Comes after the zone and the output have been settled, which both kinds of plot need.
    if (command.quiet_sun)
        return plot_quiet_sun(command, output);
    // Events are found with the days around those plotted, as vantor-events finds them.
    day_log log(command.events ? with_neighbours(command.days) : command.days, MOST_READINGS_A_DAY);
    log_reader logs(log, file_reading::finished);
    if (const std::string wrong = open_logs(command.logs, logs); !wrong.empty())
        return refusal_status(PROGRAM, wrong);
    // Goes through the logs once, after which the counts and the full scale can be asked for. The
    // readings themselves are fetched a day at a time from the same reader.
    if (const std::string wrong = logs.read(); !wrong.empty())
        return refusal_status(PROGRAM, wrong);
    std::vector<day_count> days = log.counts();
    // A full scale of 0 is replaced by 255, the top of 8 bits, so that the axis has an upper end.
    command.request.full_scale = log.full_scale() == 0 ? 255 : log.full_scale();
    std::vector<logged_day> read;
    std::vector<burst_event> events;
    if (command.events) {
        // days still includes the neighbours here, and must: the finder needs them, and asked_days
        // cuts the list only after the events have been found.
        if (const std::string wrong = read_all(days, logs, log.full_scale(), read); !wrong.empty())
            return refusal_status(PROGRAM, wrong);
        events = events_in(read, command.days, command.request.full_scale, command.station);
        days = asked_days(std::move(days), command.days);
    }
    // Tested after the cut, so the neighbouring days do not count towards the limit on days; the
    // code below takes the first day without asking again.
    if (const std::string wrong = check_days(days); !wrong.empty())
        return refusal_status(PROGRAM, wrong);
    // Has to be noted before the default name is put in, as it decides further down whether the
    // output is still to be opened.
    const bool named = !command.output.empty();
    if (command.format.empty())
        command.format = "png";
    if (!named)
        command.output = default_output(days, command.request, command.format);
    command.request.svg = command.format == "svg";
    choose_units(command, days);
    const double low = command.request.flux_low.value_or(0);
    const double high = command.request.flux_high.value_or(command.request.full_scale);
    // Catches what parse_flux_axis could not: --ymin 300 alone on a plot in adu that ends at 255
    // leaves an empty axis, and the full scale was not known until now.
    if (low >= high)
        return refusal_status(PROGRAM, "the flux axis from " + number_text(low) + " to " + number_text(high) + " " +
                                           (command.request.flux_unit.empty() ? "" : command.request.flux_unit + " ") +
                                           "is empty; give --ymin below --ymax");
    day_drawing drawing(command.request);
    // The days and the events are matched up here one day at a time, and the log's own full scale
    // is passed, as it was to read_all.
    if (const std::string wrong = draw_each_day(days, read, logs, log.full_scale(), events, command.station, drawing);
        !wrong.empty())
        return refusal_status(PROGRAM, wrong);
    // The days may have readings and the part between --start and --end still none, which only the
    // drawing can tell.
    if (drawing.shown_readings() == 0)
        return refusal_status(PROGRAM, no_readings_shown(days, command.request));
    // The days' readings are gone: the allocator would keep their pages beside the picture's.
    read.clear();
    // A glibc call that hands free memory back to the system. It is of use only after read.clear,
    // which lets go of the neighbouring days that were read but not drawn.
    malloc_trim(0);
    report_skipped(PROGRAM, log.skipped());
    // A file with the default name is opened only now, so none of the refusals above leaves one
    // behind.
    if (!named)
        if (const std::string wrong = output.open(command.output); !wrong.empty())
            return refusal_status(PROGRAM, wrong);
    const std::string picture = drawing.picture();
    // An empty string is the sign of a failed drawing and is stopped here, before write_whole
    // would make it an empty file.
    if (picture.empty())
        return refusal_status(PROGRAM, "the plotting library gave no picture for " + command.output + "; see its message above");
    if (const std::string wrong = output.write_whole(picture); !wrong.empty())
        return refusal_status(PROGRAM, wrong);
    return 0;
}

std::string libraries()
{
    // plgver writes into the caller's buffer without being told its size; 80 characters is what
    // PLplot asks for, so it must not be made smaller.
    char library[80];
    plgver(library);
    return std::string("PLplot ") + library;
}

} // namespace

// run_tool passes the parsed command to plot, which handles --quiet-sun as well; libraries adds
// PLplot's version to what the tool can tell of itself.
int main(int argc, char **argv)
{
    return run_tool<plot_command>(argc, argv, {PROGRAM, OPTIONS, USAGE, HELP, libraries}, parse, plot);
}
