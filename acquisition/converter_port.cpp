/*
 * Keeps one converter source for the program, opened from the setting or handed in directly, and
 * gives its readings to the tick.
 */
#include "acquisition/converter_port.h"

#include "acquisition/printable.h"

namespace {
// Read by the tick on the timer thread; set only before sampling starts and after it stops.
std::unique_ptr<converter_source> converter;
} // namespace

std::string acquire_port(const char *setting)
{
    source_opening opening = open_converter_source(setting);
    // Null after a failed opening, so any earlier source is gone and read_converter gives
    // NO_READING.
    converter = std::move(opening.source);
    if (converter)
        return "";
    const std::string simulator = "set VANTOR_SOURCE=sim to run on the built-in simulator";
    const std::string way_out = opening.way_out.empty() ? simulator : opening.way_out + "; or " + simulator;
    return "vantor: " + printable(opening.error + " (" + way_out + ")");
}

int read_converter()
{
    if (!converter)
        return NO_READING;
    const int reading = converter->read();
    // NO_READING is tested before the mask: -1 & 0xFF would turn into 255, a full-scale sample.
    return reading == NO_READING ? NO_READING : reading & 0xFF;
}

void release_port()
{
    converter.reset();
}

void use_converter_source(std::unique_ptr<converter_source> source)
{
    converter = std::move(source);
}
