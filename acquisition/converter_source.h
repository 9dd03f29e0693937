// One kind of converter hardware (or a stand-in for it) behind one small interface.
#pragma once

#include <memory>
#include <string>

class converter_source {
public:
    virtual ~converter_source() = default;
    // One reading, 0 to 255. Called from the sampling tick: must never wait and never allocate.
    virtual int read() = 0;
};

// A source, or the reason it could not be opened (without the "vantor:" prefix or the way out).
struct source_opening {
    std::unique_ptr<converter_source> source;
    std::string error;
};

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
source_opening open_file_source(const std::string &argument);
source_opening open_sim_source(const std::string &argument);

source_opening refuse(std::string reason);

// Opens the source that a VANTOR_SOURCE value names; null or empty means the parallel port.
source_opening open_converter_source(const char *setting);
