// vantor-collect: every station's log files in one archive, from the broker the stations publish to.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "network/collector.h"
#include "network/collector_web.h"
#include "sample/stderr_line.h"

namespace {

constexpr char USAGE[] = "Usage: %s --broker URL [--user USER --password-file FILE] [--ca-file FILE] "
                         "[--client-id ID] DIR\n";

constexpr char HELP[] =
    "Writes the log files of every station that publishes to the broker under DIR/<indicator>/,\n"
    "byte for byte as the station wrote them.\n"
    "\n"
    "  --broker URL          mqtt://HOST[:PORT] or mqtts://HOST[:PORT] (TLS, the broker's certificate checked)\n"
    "  --user USER           the archive's user at the broker\n"
    "  --password-file FILE  its password, on the file's first line; refused when others can read it\n"
    "  --ca-file FILE        the authority that signed the broker's certificate (mqtts://; the system's\n"
    "                        authorities when not given)\n"
    "  --client-id ID        the session kept at the broker (vantor-collect); one for each archive\n"
    "  --help, --version\n"
    "\n"
    "VANTOR_HTTP=[ADDR:]PORT serves a page of the stations and /stations.json (this computer alone\n"
    "when only a port is given).\n";

int usage(const char *program)
{
    std::fprintf(stderr, USAGE, program);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    static const option OPTIONS[] = {
        {"broker", required_argument, nullptr, 'b'},  {"user", required_argument, nullptr, 'u'},
        {"password-file", required_argument, nullptr, 'p'}, {"ca-file", required_argument, nullptr, 'c'},
        {"client-id", required_argument, nullptr, 'i'}, {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'v'},       {nullptr, 0, nullptr, 0},
    };
    network_settings network;
    collector_settings settings;
    int chosen;
    while ((chosen = getopt_long(argc, argv, "", OPTIONS, nullptr)) != -1) {
        switch (chosen) {
        case 'b':
            network.broker = optarg;
            break;
        case 'u':
            network.user = optarg;
            break;
        case 'p':
            network.password_file = optarg;
            break;
        case 'c':
            network.ca_file = optarg;
            break;
        case 'i':
            settings.client_id = optarg;
            break;
        case 'h':
            std::printf(USAGE, argv[0]);
            std::printf("%s", HELP);
            return 0;
        case 'v':
            std::printf("vantor-collect %s\n", VANTOR_VERSION);
            return 0;
        default:
            return usage(argv[0]);
        }
    }
    if (network.broker.empty() || optind + 1 != argc || settings.client_id.empty())
        return usage(argv[0]);
    settings.directory = argv[optind];
    if (const char *http = std::getenv("VANTOR_HTTP")) {
        if (const std::string refusal = read_collector_http(http, settings.http_address, settings.http_port);
            !refusal.empty()) {
            say_on_stderr("vantor-collect: %s", refusal.c_str());
            return 2;
        }
    }
    if (const std::string refusal = read_broker_login(network, settings.login); !refusal.empty()) {
        say_on_stderr("vantor-collect: %s", refusal.c_str());
        return 1;
    }
    if (password_in_clear(settings.login))
        say_on_stderr("vantor-collect: the password for %s crosses the network in the clear: use mqtts:// with a "
                      "CA file",
                      settings.login.url.c_str());
    return run_collector(settings);
}
