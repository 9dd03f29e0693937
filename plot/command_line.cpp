/*
 * Turns a tool's arguments into a parsed_command, then reads the options that tools share out of
 * it: days, output file and format, help and version. parse_command has to run first, because the
 * others look only at what it stored; it checks names and whether a value is there, and leaves the
 * meaning of values to them. Refusals travel back as text, with an empty string for success. When
 * one comes back, the results passed by reference may already be partly written, so a caller
 * should not use them.
 */
#include "plot/command_line.h"

#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "logs/calendar.h"
#include "sample/stderr_line.h"

namespace {

constexpr int MOST_DAYS = 36600;

// Matches the whole name, dashes included. The pointer leads into known, so it lasts only as long
// as that vector is unchanged; null when nothing matches.
const known_option *find_option(const std::vector<known_option> &known, const std::string &word)
{
    const auto found =
        std::find_if(known.begin(), known.end(), [&](const known_option &option) { return word == option.name; });
    return found == known.end() ? nullptr : &*found;
}

// The option must have been given, since at throws otherwise. day counts only when the result is
// empty.
std::string parse_day_option(const parsed_command &command, const std::string &name, int &day)
{
    const std::string &text = command.options.at(name);
    return parse_date(text, day) ? "" : name + " " + text + " is not a date YYYY-MM-DD";
}

} // namespace

// getopt_long's conventions: --name value or --name=value, -o value or -ovalue, options and logs in
// any order, "--" before logs that begin with "-", and "-" for standard input.
std::string parse_command(int argc, char **argv, const std::vector<known_option> &known, const std::string &usage,
                          parsed_command &command)
{
    // Lies above every character code, so a long option's number cannot be mistaken for a short
    // option's letter, '?' or ':'. The table's entry 3 is reported as 259 and found again by
    // subtracting.
    constexpr int FIRST_LONG = 256;
    std::vector<option> long_options;
    std::string short_options = ":"; // a missing value is told apart from an unknown option
    for (std::size_t i = 0; i < known.size(); ++i) {
        const std::string name = known[i].name;
        const int argument = known[i].takes_value ? required_argument : no_argument;
        if (name.compare(0, 2, "--") == 0) {
            // Points past the dashes into the table's own text; the local copy in name is gone
            // before getopt_long reads it.
            long_options.push_back({known[i].name + 2, argument, nullptr, FIRST_LONG + static_cast<int>(i)});
        } else {
            short_options += name.substr(1);
            if (known[i].takes_value)
                short_options += ':';
        }
    }
    // getopt_long finds the end of the table by this zeroed entry.
    long_options.push_back({nullptr, 0, nullptr, 0});
    // Keeps getopt from printing its own messages, as the refusal goes back to the caller.
    opterr = 0;
    optind = 0; // from the start, as for a new command
    for (;;) {
        const int found = getopt_long(argc, argv, short_options.c_str(), long_options.data(), nullptr);
        if (found == -1)
            break;
        const std::string word = argv[optind - 1];
        // '?' stands both for an unknown option and for a value given to a long option that takes
        // none. The table tells them apart: "--help=1" is cut to "--help", which is found there,
        // so the value is what is refused.
        if (found == '?') {
            const std::string name = word.substr(0, word.find('='));
            const known_option *flag = find_option(known, name);
            return flag ? name + " takes no value (" + usage + ")" : "unknown option " + name + " (" + usage + ")";
        }
        if (found == ':')
            return word + " needs a value (" + usage + ")";
        const known_option &option =
            found >= FIRST_LONG ? known[static_cast<std::size_t>(found - FIRST_LONG)]
                                : *find_option(known, std::string("-") + static_cast<char>(found));
        // Stored under the table's name, so a shortened long option that getopt_long accepts lands
        // under its full one. A repeated option keeps its last value here, while every_value keeps
        // them all in order.
        command.options[option.name] = option.takes_value ? optarg : "";
        command.every_value[option.name].push_back(command.options[option.name]);
    }
    // getopt_long moves the words that are not options behind the others as it goes, so the logs
    // are known only once the loop has ended.
    for (int i = optind; i < argc; ++i)
        command.logs.push_back(argv[i]);
    return "";
}

bool answered_help(const parsed_command &command, const char *usage, const char *help)
{
    if (!command.has("--help"))
        return false;
    std::printf("%s\n%s", usage, help);
    return true;
}

// Options not given leave the selection as it came. --day and --days work together: a day D with a
// count of 7 ends with last = D, first empty and count = 7.
std::string parse_days(const parsed_command &command, day_selection &selection)
{
    int day = 0;
    if (command.has("--day")) {
        if (command.has("--from") || command.has("--to"))
            return "--day and --from/--to both choose the days; give one of them";
        if (std::string wrong = parse_day_option(command, "--day", day); !wrong.empty())
            return wrong;
        selection.first = selection.last = day;
        selection.count = 0;
    }
    if (command.has("--to") && !command.has("--from"))
        return "--to needs --from (the first day)";
    if (command.has("--from")) {
        if (std::string wrong = parse_day_option(command, "--from", day); !wrong.empty())
            return wrong;
        selection.first = day;
        // With --from alone the last day stays open; --to fills it in below.
        selection.last.reset();
        selection.count = 0;
    }
    if (command.has("--to")) {
        if (std::string wrong = parse_day_option(command, "--to", day); !wrong.empty())
            return wrong;
        // first is set by now, because --to without --from was refused above. The same day for
        // both is accepted.
        if (day < *selection.first)
            return "--to " + command.options.at("--to") + " is before --from " + command.options.at("--from");
        selection.last = day;
    }
    if (command.has("--days")) {
        // No need to test --to here: it cannot have got this far without --from.
        if (command.has("--from"))
            return "--days and --from/--to both choose the days; give one of them";
        const std::string &text = command.options.at("--days");
        // The order matters: stoi throws on text without digits or a number too large for int, so
        // it runs only on one to five digits. 99999 is the most it can see, and the upper limit
        // refuses that.
        if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(text) < 1 || std::stoi(text) > MOST_DAYS)
            return "--days " + text + " is not a number of days from 1 to " + std::to_string(MOST_DAYS);
        selection.count = std::stoi(text);
        selection.first.reset(); // the count runs back from --day, or from the latest day
    }
    return "";
}

namespace {

// Written into rather than replaced (sample/whole_file.h): a name of no file ending of its own.
bool device_or_pipe(const std::string &path)
{
    // stat follows symbolic links, so a link to a device counts as one. A path that does not exist
    // yet gives false.
    struct stat reached;
    return stat(path.c_str(), &reached) == 0 && (S_ISCHR(reached.st_mode) || S_ISFIFO(reached.st_mode));
}

// Joins the formats for a message: svg and png with "." and " or " give ".svg or .png".
std::string choices_of(const std::vector<std::string> &formats, const char *before, const char *between)
{
    std::string choices;
    for (const std::string &format : formats)
        choices += (choices.empty() ? "" : between) + std::string(before) + format;
    return choices;
}

std::string format_of_name(const std::string &output, const std::vector<std::string> &formats)
{
    for (const std::string &format : formats) {
        if (has_ending(output, "." + format))
            return format;
    }
    return "";
}

} // namespace

std::string parse_output(const parsed_command &command, const std::vector<std::string> &formats,
                         std::string &output, std::string &format)
{
    if (command.has("--format")) {
        format = command.options.at("--format");
        if (std::find(formats.begin(), formats.end(), format) == formats.end())
            return "--format " + format + " is not a format; give " + choices_of(formats, "", " or ");
    }
    if (!command.has("-o"))
        return "";
    output = command.options.at("-o");
    const std::string named = format_of_name(output, formats);
    // Only two known formats that differ are a conflict. A name with some other ending goes with
    // whatever --format says.
    if (!named.empty() && !format.empty() && named != format)
        return "-o " + output + " ends in ." + named + " but --format is " + format + "; give one of them";
    // The name's ending decides first. A device or pipe such as /dev/stdout has none and takes the
    // first format, so formats must not be empty.
    if (format.empty())
        format = !named.empty() ? named : device_or_pipe(output) ? formats.front() : "";
    if (format.empty())
        return "-o " + output + ": the name must end in " + choices_of(formats, ".", " or ") +
               ", or give --format " + choices_of(formats, "", "|");
    return "";
}

bool has_ending(const std::string &text, const std::string &ending)
{
    // Strictly longer, so a file called just ".png" does not count as a name with that ending. The
    // test also keeps the subtraction from wrapping below zero.
    return text.size() > ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

std::string version_line(const std::string &program, const std::string &libraries)
{
    return program + " " + VANTOR_VERSION + (libraries.empty() ? "" : " (" + libraries + ")");
}

int say_version(const tool_face &face)
{
    std::printf("%s\n", version_line(face.program, face.libraries ? face.libraries() : "").c_str());
    return 0;
}

// Returns the exit status, so that a tool can print its refusal and leave in one statement.
int refusal_status(const char *program, const std::string &why)
{
    say_on_stderr("%s: %s", program, why.c_str());
    return 1;
}

void report_skipped(const char *program, std::size_t skipped)
{
    if (skipped > 0)
        say_on_stderr("%s: skipped %zu %s", program, skipped,
                      skipped == 1 ? "line that is not a sample or separator line"
                                   : "lines that are not sample or separator lines");
}
