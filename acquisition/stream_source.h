// A board that streams its readings over a descriptor: a serial line or a TCP connection.
// One thread of the source's own reads the board; the tick only looks at what it published.
#pragma once

#include <memory>
#include <string>

#include "acquisition/source_registry.h"
#include "acquisition/stream_options.h"
#include "acquisition/stream_reader.h"
#include "sample/stderr_line.h"

// How to reach the board, at start-up and again after it was lost.
class stream_link {
public:
    virtual ~stream_link() = default;
    // A non-blocking descriptor to read from, or -1 with why in error and what to do in way_out.
    virtual int open(std::string &error, std::string &way_out) = 0;
    // The board as messages name it: "/dev/ttyUSB0", "board.local:5000".
    virtual std::string name() const = 0;
    // The VANTOR_SOURCE value without its options: "serial:/dev/ttyUSB0@115200".
    virtual std::string setting() const = 0;
};

// Opens the link once (a refusal when it cannot) and starts reading it. The source's end never
// waits long for its reader: one busy with a reconnection (a name look-up, a connect) is left to
// finish on its own and says nothing more.
source_opening open_stream_source(std::unique_ptr<stream_link> link, const stream_options &options,
                                  stream_timing timing = {}, stream_reporter report = write_stderr_line);
