// /logs/: the list of the station's logs, and a log itself, whole or a range of it.
#pragma once

#include <microhttpd.h>

#include <string>
#include <vector>

#include "web/log_files.h"

MHD_Result serve_log_list(MHD_Connection *connection, const log_place &logs);
// [{"name":...,"size":...,"modified":...}, ...], newest first.
std::string log_list_json(const std::vector<listed_log> &logs);
// The named log after its checks, or 404; a Range gives 206 with the part, or 416.
MHD_Result serve_log(MHD_Connection *connection, const log_place &logs, const std::string &name);
