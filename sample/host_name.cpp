/*
 * Asks the system for its name and keeps what precedes the first dot.
 */
#include "sample/host_name.h"

#include <unistd.h>

#include <climits>

std::string host_name()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return "";
    const std::string whole = name;
    // Without a dot, find returns npos and substr keeps the whole name.
    return whole.substr(0, whole.find('.'));
}
