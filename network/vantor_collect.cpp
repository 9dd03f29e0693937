// vantor-collect: every station's log files in one archive, from the broker the stations publish to.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "network/collector.h"
#include "network/collector_web.h"
#include "plot/command_line.h"
#include "sample/stderr_line.h"

namespace {

constexpr const char PROGRAM[] = "vantor-collect";
constexpr const char USAGE[] = "usage: vantor-collect --broker URL [--user USER --password-file FILE] [--ca-file FILE] "
                               "[--client-id ID] [--largest-hole MIB] DIR";

// The defaults in brackets here, vantor-collect and 64, are plain text. The values in force are
// whatever the command holds before parse runs, so a changed default has to be changed here as
// well.
constexpr const char HELP[] =
    "Writes the log files of every station that publishes to the broker under DIR/<indicator>/,\n"
    "byte for byte as the station wrote them.\n"
    "\n"
    "  --broker URL          mqtt://HOST[:PORT] or mqtts://HOST[:PORT] (TLS, the broker's certificate checked)\n"
    "  --user USER           the archive's user at the broker\n"
    "  --password-file FILE  its password, on the file's first line; refused when others can read it\n"
    "  --ca-file FILE        the authority that signed the broker's certificate (mqtts://; the system's\n"
    "                        authorities when not given)\n"
    "  --client-id ID        the session kept at the broker (vantor-collect); one for each archive\n"
    "  --largest-hole MIB    a message that would leave more than MIB mebibytes unwritten past what the\n"
    "                        archive holds of its file is refused (64)\n"
    "  --help, --version\n"
    "\n"
    "VANTOR_HTTP=[ADDR:]PORT serves a page of the stations and /stations.json, and the network's\n"
    "events, /events.json (this computer alone when only a port is given); each new network event is\n"
    "published on vantor/network/events.\n";

// parse_command stores each value under the name as spelled here, and parse looks it up by the
// same spelling, so the two must change together.
const std::vector<known_option> OPTIONS = {
    {"--broker", true},  {"--user", true},  {"--password-file", true}, {"--ca-file", true},
    {"--client-id", true}, {"--largest-hole", true}, {"--help", false}, {"--version", false},
};

// network holds the broker options as typed. run_collector is handed settings alone, so collect
// first turns network into settings.login.
struct collect_command {
    network_settings network;
    collector_settings settings;
};

// The value of an option given, else what the command holds already.
void take_option(const parsed_command &parsed, const char *name, std::string &value)
{
    // at throws for a name that is absent, hence the test. An option given with an empty value
    // still overwrites what was there.
    if (parsed.has(name))
        value = parsed.options.at(name);
}

// Returns an empty string when the command can run, else the line to refuse with, stopping at the
// first thing wrong. Options left out keep the values the command came with.
std::string parse(const parsed_command &parsed, collect_command &command)
{
    take_option(parsed, "--broker", command.network.broker);
    take_option(parsed, "--user", command.network.user);
    take_option(parsed, "--password-file", command.network.password_file);
    take_option(parsed, "--ca-file", command.network.ca_file);
    take_option(parsed, "--client-id", command.settings.client_id);
    if (command.network.broker.empty())
        return std::string("no broker given: --broker URL (") + USAGE + ")";
    if (command.settings.client_id.empty())
        return std::string("--client-id is empty: give the session's name at the broker (") + USAGE + ")";
    if (parsed.has("--largest-hole")) {
        const std::string &given = parsed.options.at("--largest-hole");
        std::uint64_t mebibytes = 0;
        // from_chars stops at the first character that is no digit without calling it an error:
        // "64MB" yields 64 with end at the M, so end is compared too. A number too large for 64
        // bits comes back in error.
        const auto [end, error] = std::from_chars(given.data(), given.data() + given.size(), mebibytes);
        constexpr std::uint64_t MOST_MEBIBYTES = std::uint64_t{1} << 20; // a tebibyte
        if (given.empty() || error != std::errc() || end != given.data() + given.size() || mebibytes > MOST_MEBIBYTES)
            return "--largest-hole " + given + " is not a number of mebibytes from 0 to 1048576 (" + USAGE + ")";
        // Mebibytes to bytes: 64 becomes 67108864. The limit above keeps the shift within 64 bits,
        // as 1048576 becomes 2 to the power 40.
        command.settings.largest_hole = mebibytes << 20;
    }
    if (parsed.logs.empty())
        return std::string("no archive folder given: DIR (") + USAGE + ")";
    if (parsed.logs.size() > 1)
        return std::string("more than one archive folder given: give one DIR (") + USAGE + ")";
    command.settings.directory = parsed.logs.front();
    // An unset variable leaves the address and port as they were; one set but empty is still
    // handed on to be read.
    if (const char *http = std::getenv("VANTOR_HTTP"))
        return read_collector_http(http, command.settings.http_address, command.settings.http_port);
    return "";
}

int collect(collect_command &command)
{
    collector_settings &settings = command.settings;
    // Fills settings.login, which the password check and the collector below both use, so it has
    // to come first.
    if (const std::string refusal = read_broker_login(command.network, settings.login); !refusal.empty())
        return refusal_status(PROGRAM, refusal);
    // A warning only: the collector still runs.
    if (password_in_clear(settings.login))
        say_on_stderr("vantor-collect: the password for %s crosses the network in the clear: use mqtts:// with a "
                      "CA file",
                      settings.login.url.c_str());
    return run_collector(settings);
}

} // namespace

// The nullptr stands for the libraries, so the version line ends after the version, without
// brackets.
int main(int argc, char **argv)
{
    return run_tool<collect_command>(argc, argv, {PROGRAM, OPTIONS, USAGE, HELP, nullptr}, parse, collect);
}
