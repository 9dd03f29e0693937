// The command line that vantor-plot and vantor-export share: options, the days they select, and
// the logs.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "logs/day_log.h"

struct known_option {
    const char *name;
    bool takes_value;
};

struct parsed_command {
    const char *program = "";                   // the tool's name, for what it says on the way
    std::map<std::string, std::string> options; // by name, the last given; a flag's value is ""
    std::map<std::string, std::vector<std::string>> every_value; // by name, in the order given
    std::vector<std::string> logs;              // "-" is standard input

    bool has(const std::string &name) const { return options.count(name) > 0; }
};

// "" or what is wrong (an unknown option, a value missing), with the usage line.
std::string parse_command(int argc, char **argv, const std::vector<known_option> &known, const std::string &usage,
                          parsed_command &command);

// --help: prints the usage and the help text; true when it was asked for.
bool answered_help(const parsed_command &command, const char *usage, const char *help);

// The days of --day, --from and --to, --days; "" or what is wrong. None of them leaves the
// selection as it was.
std::string parse_days(const parsed_command &command, day_selection &selection);

// -o NAME and --format FORMAT, one of formats (without the dot: "png", "svg"). The format is the one
// given, else the name's ending, else for a device or a pipe (/dev/null, a FIFO, /dev/stdout) the
// first of formats; "" or what is wrong. Without -o, output stays empty and format is --format's
// or empty.
std::string parse_output(const parsed_command &command, const std::vector<std::string> &formats,
                         std::string &output, std::string &format);

bool has_ending(const std::string &text, const std::string &ending);

struct tool_face;
// --version's line on standard output; gives the exit status 0.
int say_version(const tool_face &face);

// "vantor-plot: why", one line on standard error; gives the exit status 1.
int refusal_status(const char *program, const std::string &why);
// The count of lines that are neither sample nor separator lines, when there are any.
void report_skipped(const char *program, std::size_t skipped);

// "vantor-plot 1.2 (PLplot 5.15.0)": this build's version, from the source tree it was built from;
// "vantor-events 1.2" without libraries.
std::string version_line(const std::string &program, const std::string &libraries);

// A tool's face: its name, its options, its usage line and help, and the libraries its --version
// names (null for none).
struct tool_face {
    const char *program;
    const std::vector<known_option> &options;
    const char *usage;
    const char *help;
    std::string (*libraries)();
};

// What every tool's main does: the command line read, --help and --version answered, the rest
// parsed into the tool's own command (parse gives "" or what is wrong) and run; the exit status.
template <class Command, class Parse, class Run>
int run_tool(int argc, char **argv, const tool_face &face, Parse parse, Run run)
{
    parsed_command parsed;
    parsed.program = face.program;
    if (const std::string wrong = parse_command(argc, argv, face.options, face.usage, parsed); !wrong.empty())
        return refusal_status(face.program, wrong);
    if (answered_help(parsed, face.usage, face.help))
        return 0;
    if (parsed.has("--version"))
        return say_version(face);
    Command command;
    if (const std::string wrong = parse(parsed, command); !wrong.empty())
        return refusal_status(face.program, wrong);
    return run(command);
}
