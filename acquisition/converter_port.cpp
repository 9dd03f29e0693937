#include "acquisition/converter_port.h"

#include <mutex>

#include "acquisition/printable.h"

namespace {
// Read by the tick on the timer thread; set only before sampling starts and after it stops.
std::unique_ptr<converter_source> converter;
// Held while the source is set and while the web view's thread asks it why it pauses, which may
// still happen as it is given back; the tick never takes it.
std::mutex converter_changing;
} // namespace

std::string acquire_port(const char *setting)
{
    source_opening opening = open_converter_source(setting);
    use_converter_source(std::move(opening.source));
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

board_value converter_board_value()
{
    return converter ? converter->last_board_value() : board_value{};
}

std::string converter_pause_reason()
{
    const std::lock_guard<std::mutex> hold(converter_changing);
    return converter ? converter->pause_reason() : "";
}

int converter_board_range()
{
    const std::lock_guard<std::mutex> hold(converter_changing);
    return converter ? converter->board_range() : 0;
}

board_lines converter_lines()
{
    const std::lock_guard<std::mutex> hold(converter_changing);
    return converter ? converter->lines() : board_lines{};
}

void release_port()
{
    use_converter_source(nullptr);
}

void use_converter_source(std::unique_ptr<converter_source> source)
{
    const std::lock_guard<std::mutex> hold(converter_changing);
    // The source given back ends with the argument, once the lock is let go.
    converter.swap(source);
}
