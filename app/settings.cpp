#include "app/settings.h"

#include <cstring>

#include "acquisition/printable.h"

namespace {

bool whole_number(const std::string &text, int lowest, int highest, int &number)
{
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    number = std::stoi(text);
    return number >= lowest && number <= highest;
}

} // namespace

std::string read_log_setting(const char *value, bool &log_at_start)
{
    log_at_start = false;
    if (!value || std::strcmp(value, "off") == 0)
        return "";
    if (std::strcmp(value, "on") == 0) {
        log_at_start = true;
        return "";
    }
    return "vantor: VANTOR_LOG=" + printable(value) + " is not understood (use VANTOR_LOG=on to log from the "
                                                      "start, or VANTOR_LOG=off)";
}

std::string read_snapshot_setting(const char *value, snapshot_setting &setting)
{
    setting = snapshot_setting{};
    if (!value)
        return "";
    const std::string text = value;
    const std::size_t colon = text.find(':');
    const std::string path = colon == std::string::npos ? setting.path : text.substr(colon + 1);
    int seconds = 0;
    if (!whole_number(text.substr(0, colon), 1, LONGEST_SNAPSHOT_SECONDS, seconds) || path.empty())
        return "vantor: VANTOR_SNAPSHOT=" + printable(text) +
               " is not understood (use VANTOR_SNAPSHOT=SECONDS[:PATH], SECONDS from 1 to 86400, e.g. "
               "VANTOR_SNAPSHOT=60:/var/www/html/sun.png)";
    setting.seconds = seconds;
    setting.path = path;
    return "";
}
