// The converter sources by VANTOR_SOURCE prefix: one factory a kind, one file a factory.
#pragma once

#include <string>

#include "acquisition/converter_source.h"

// The argument is what follows "prefix:" in VANTOR_SOURCE (empty when there was nothing).
using source_factory = source_opening (*)(const std::string &argument);

struct source_kind {
    const char *prefix;
    source_factory open;
    const char *form; // how the user writes it, for messages
};

source_opening open_parport_source(const std::string &argument);
source_opening open_ioport_source(const std::string &argument);
source_opening open_serial_source(const std::string &argument);
source_opening open_tcp_source(const std::string &argument);
source_opening open_file_source(const std::string &argument);
source_opening open_sim_source(const std::string &argument);

// What a factory returns when it cannot open its source: no source, why, and what to do.
source_opening refused_opening(std::string reason, std::string way_out = "");

// Opens the source that a VANTOR_SOURCE value names; null or empty means the parallel port.
source_opening open_converter_source(const char *setting);
