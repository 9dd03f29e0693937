// One kind of converter hardware (or a stand-in for it) behind one small interface.
#pragma once

#include <memory>
#include <string>

// What read() gives when the converter has no reading to offer: the tick then takes no sample.
constexpr int NO_READING = -1;

class converter_source {
public:
    virtual ~converter_source() = default;
    // One reading, 0 to 255, or NO_READING. Called from the sampling tick: must never wait and
    // never allocate.
    virtual int read() = 0;
};

// A source, or why it could not be opened (without the "vantor:" prefix) and what to do about it.
struct source_opening {
    std::unique_ptr<converter_source> source;
    std::string error;
    std::string way_out; // empty when there is nothing better to do than the simulator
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
source_opening open_tcp_source(const std::string &argument);
source_opening open_file_source(const std::string &argument);
source_opening open_sim_source(const std::string &argument);

source_opening refuse(std::string reason, std::string way_out = "");

// Opens the source that a VANTOR_SOURCE value names; null or empty means the parallel port.
source_opening open_converter_source(const char *setting);
