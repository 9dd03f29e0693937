/*
 * Checks the network part of a station's description: network_of_station copies it into
 * network_settings, has read_broker_url judge the URL and safe_indicator the name, and returns the
 * first refusal as text. An empty string means accepted. The outputs are filled in as the checks
 * go, so after a refusal they may hold partial values.
 */
#include "network/network_settings.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <string_view>

#include "sample/disk_space.h"
#include "sample/host_name.h"

namespace {

bool port_number(std::string_view text, int &port)
{
    // An int also parses with a minus sign, hence the range check: "-5", "0" and "65536" are
    // refused, as is "1883x" by end.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() && port > 0 && port < 65536;
}

bool name_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

} // namespace

std::string read_broker_url(const std::string &url, broker_address &address)
{
    const std::string refusal = "the broker " + url + " is not mqtt://HOST:PORT or mqtts://HOST:PORT";
    std::string_view rest = url;
    if (rest.substr(0, 7) == "mqtt://") {
        address.tls = false;
        rest.remove_prefix(7);
    } else if (rest.substr(0, 8) == "mqtts://") {
        address.tls = true;
        rest.remove_prefix(8);
    } else {
        return refusal;
    }
    if (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);
    std::size_t host_end = 0;
    if (!rest.empty() && rest.front() == '[') {
        // For "[::1]:8883" the closing bracket is at 4, the host is "::1", and host_end becomes 5,
        // leaving ":8883" as the port.
        host_end = rest.find(']');
        if (host_end == std::string_view::npos)
            return refusal;
        address.host = std::string(rest.substr(1, host_end - 1));
        ++host_end;
    } else {
        // Without a colon find gives npos, which min turns into the length of the whole rest.
        host_end = std::min(rest.find(':'), rest.size());
        address.host = std::string(rest.substr(0, host_end));
    }
    if (address.host.empty() || address.host.find_first_of("/@?# ") != std::string::npos)
        return refusal;
    const std::string_view port = rest.substr(host_end);
    if (port.empty()) {
        address.port = address.tls ? 8883 : 1883;
        return "";
    }
    // The colon is checked because other text may follow a bracket directly, as in "[::1]8883".
    return port.front() == ':' && port_number(port.substr(1), address.port) ? "" : refusal;
}

bool safe_indicator(const std::string &indicator)
{
    if (indicator.empty() || indicator.size() > NAME_MAX || indicator.front() == '.')
        return false;
    return std::all_of(indicator.begin(), indicator.end(), name_character);
}

bool safe_file_name(const std::string &name)
{
    if (name.empty() || name.size() > NAME_MAX || name.front() == '.')
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Where char is signed, the bytes of non-ASCII names are negative and would count as below
        // 0x20 without the cast.
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || byte < 0x20 || byte == 0x7f;
    });
}

std::string network_of_station(const station_description &station, const std::string &station_file,
                               const std::string &log_name, network_settings &settings)
{
    settings.broker = station.network.broker;
    // No broker is a success too: the caller tells it by settings.broker being empty, and the
    // other fields are left as they were.
    if (settings.broker.empty())
        return "";
    broker_address address;
    if (const std::string refusal = read_broker_url(settings.broker, address); !refusal.empty())
        return "vantor: " + refusal + " (broker in " + station_file + ")";
    settings.user = station.network.user;
    settings.password_file = station.network.password_file;
    settings.ca_file = station.network.ca_file;
    settings.indicator = station.indicator.empty() ? host_name() : station.indicator;
    // A host name taken in place of a missing indicator has to pass the same test.
    if (!safe_indicator(settings.indicator))
        return "vantor: the station's indicator \"" + settings.indicator +
               "\" is not letters, digits, '-', '_' and '.' (indicator in " + station_file + ")";
    settings.state_directory = directory_of(log_name);
    settings.station = station;
    return "";
}
