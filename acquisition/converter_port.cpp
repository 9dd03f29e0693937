#include "acquisition/converter_port.h"

#include <cstdlib>

namespace {
// Read by the tick on the timer thread; set only before sampling starts and after it stops.
std::unique_ptr<converter_source> converter;
} // namespace

std::string acquire_port()
{
    source_opening opening = open_converter_source(std::getenv("VANTOR_SOURCE"));
    converter = std::move(opening.source);
    if (converter)
        return "";
    return "vantor: " + opening.error + " (set VANTOR_SOURCE=sim to run on the built-in simulator)";
}

int read_converter()
{
    return converter ? converter->read() & 0xFF : 0;
}

void release_port()
{
    converter.reset();
}

void use_converter_source(std::unique_ptr<converter_source> source)
{
    converter = std::move(source);
}
