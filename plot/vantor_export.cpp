// vantor-export: the station's logs as CSV or FITS, for pandas, astropy, TOPCAT and fv.
#include <fitsio.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "plot/command_line.h"
#include "plot/export.h"
#include "logs/log_input.h"
#include "plot/output_file.h"
#include "plot/station_option.h"
#include "logs/time_zone.h"

namespace {

constexpr const char PROGRAM[] = "vantor-export";
constexpr const char USAGE[] = "usage: vantor-export [--day DATE | --from DATE [--to DATE] | --days N [--day DATE]] "
                               "[--zone NAME] [--station-file PATH] [--station TEXT] [--format csv|fits] -o OUT.csv|OUT.fits LOG...";
constexpr const char HELP[] =
    "Writes the readings of the station's flux logs (- reads a log from standard input) as a table.\n"
    "  --day DATE            only that day (YYYY-MM-DD); every day in the logs unless a day is chosen\n"
    "  --from DATE --to DATE the days from one to the other (--to: the latest day)\n"
    "  --days N              the N days ending at --day, or at the latest day in the logs\n"
    "  --zone NAME           the zone of the station's clock (TZ unless given): it gives the offset\n"
    "                        from UTC of each reading\n"
    "  --station-file PATH   the station's file (vantor-station(5)): its name, site, receiver and\n"
    "                        calibrations in the headers, and the sun's elevation and the flux in sfu\n"
    "  --station TEXT        the telescope's name, for the FITS header (TELESCOP)\n"
    "  -o OUT.csv            time (ISO 8601 with the offset), flux, adu (a board's own value, above\n"
    "                        8 bits), event (1 after an F3 separator), sun_elevation with the site,\n"
    "                        sfu when calibrated; # comment lines first\n"
    "  -o OUT.fits           a binary table READINGS: TIME (s from DATE-OBS, UTC), FLUX, ADU (a board's\n"
    "                        own value), EVENT, SUN_ELEV with the site, FLUX_SFU when calibrated\n"
    "  --format csv|fits     the table's format, where the name does not say it (csv for a device or\n"
    "                        a pipe, which is written into)\n"
    "  --help, --version\n";

const std::vector<known_option> OPTIONS = {
    {"--day", true},     {"--from", true}, {"--to", true},    {"--days", true},    {"--zone", true},
    {"--station", true}, {"-o", true},     {"--help", false}, {"--version", false}, {"--station-file", true},
    {"--format", true},
};

struct export_command {
    day_selection days;
    std::string zone;
    std::string station;
    // Set exactly when --station-file is given; export_logs passes the writers a null pointer
    // otherwise.
    std::optional<station_description> described; // by --station-file
    std::string output;
    std::string format; // "csv" or "fits": --format's, the name's, or for a device csv
    std::vector<std::string> logs;
};

std::string parse(const parsed_command &parsed, export_command &command)
{
    // parse_output is told the two formats this tool writes and fills both the path and the
    // format. It runs even when the days are wrong, whose message then comes first.
    for (const std::string &wrong : {parse_days(parsed, command.days),
                                     parse_output(parsed, {"csv", "fits"}, command.output, command.format)}) {
        if (!wrong.empty())
            return wrong;
    }
    // There is no default name here, unlike in vantor-plot, so a missing -o ends the run.
    if (command.output.empty())
        return std::string("no output given: -o OUT.csv or -o OUT.fits (") + USAGE + ")";
    if (parsed.has("--zone"))
        command.zone = parsed.options.at("--zone");
    if (parsed.has("--station"))
        command.station = parsed.options.at("--station");
    if (parsed.has("--station-file")) {
        // The description is made in the command and filled in place; a failed read leaves it set,
        // but the message returned stops the run.
        if (const std::string wrong = read_station_option(parsed, command.described.emplace()); !wrong.empty())
            return wrong;
    }
    command.logs = parsed.logs;
    return command.logs.empty() ? std::string("no log given (") + USAGE + ")" : "";
}

// Looks at the counts and not at the length of the list, so that days listed with 0 readings each
// are refused like no days at all.
bool has_readings(const std::vector<day_count> &days)
{
    for (const day_count &day : days) {
        if (day.readings > 0)
            return true;
    }
    return false;
}

// The logs are read once for where the days' readings lie, then a day at a time into the output.
int export_logs(const export_command &command)
{
    std::string zone;
    // Needed before the logs are read and written, since each reading's offset from UTC comes from
    // this zone. The string it fills is not used further.
    if (const std::string wrong = use_time_zone(command.zone, zone); !wrong.empty())
        return refusal_status(PROGRAM, wrong);
    output_file output;
    // Opened first so that an output that cannot be written is refused before the logs are gone
    // through.
    if (const std::string wrong = output.open(command.output); !wrong.empty())
        return refusal_status(PROGRAM, wrong);
    day_log log(command.days, MOST_READINGS_A_DAY);
    // The reader is used twice: read() goes through the logs once and fills log, after which the
    // counts and the full scale can be asked for; the writers then take the same reader to fetch
    // the days one by one, so a long export need not hold them all.
    log_reader logs(log, file_reading::finished);
    if (const std::string wrong = open_logs(command.logs, logs); !wrong.empty())
        return refusal_status(PROGRAM, wrong);
    if (const std::string wrong = logs.read(); !wrong.empty())
        return refusal_status(PROGRAM, wrong);
    const std::vector<day_count> days = log.counts();
    if (!has_readings(days))
        return refusal_status(PROGRAM, "no readings of the days asked for in the logs given; give the logs of those days, or "
                      "choose others");
    report_skipped(PROGRAM, log.skipped());
    // Points into command, which outlives the writers; null tells them that no station's file was
    // given.
    const station_description *described = command.described ? &*command.described : nullptr;
    // Whatever is not csv goes to write_fits, which is sound because parse_output was offered only
    // csv and fits. A third format needs a branch here as well as a name there.
    const std::string wrong =
        command.format == "csv"
            ? write_csv(days, logs, described, log.full_scale(), output)
            : write_fits(days, logs, command.station, described, log.full_scale(), output, command.output);
    // commit runs only when the writer reported no error, so a table broken off halfway is not
    // committed. Its own failure comes back through the same string.
    if (const std::string unwritten = wrong.empty() ? output.commit() : wrong; !unwritten.empty())
        return refusal_status(PROGRAM, unwritten);
    return 0;
}

std::string libraries()
{
    // CFITSIO gives its version as a float, so two decimals are printed: 3.47 becomes "CFITSIO
    // 3.47" without the float's trailing digits.
    float library = 0;
    fits_get_version(&library);
    char text[32];
    std::snprintf(text, sizeof text, "CFITSIO %.2f", static_cast<double>(library));
    return text;
}

} // namespace

// libraries is passed here because this tool links a library whose version is worth naming.
int main(int argc, char **argv)
{
    return run_tool<export_command>(argc, argv, {PROGRAM, OPTIONS, USAGE, HELP, libraries}, parse, export_logs);
}
