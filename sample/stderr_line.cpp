/*
 * Writes each line and its newline from one buffer in one call; formatted text too long for the
 * stack buffer is formatted again into a string.
 */
#include "sample/stderr_line.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

void write_whole_line(const char *line, std::size_t length)
{
    if (::write(STDERR_FILENO, line, length) < 0) {
        // Nowhere left to say it.
    }
}

}

void write_stderr_line(std::string_view line)
{
    std::string whole(line);
    whole += '\n';
    write_whole_line(whole.data(), whole.size());
}

void say_on_stderr(const char *format, ...)
{
    char line[4608];
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    // The first vsnprintf uses up its list, so a second pass needs a copy.
    va_copy(again, arguments);
    const int length = std::vsnprintf(line, sizeof line - 1, format, arguments);
    va_end(arguments);
    if (length < 0) {
        va_end(again);
        return;
    }
    const auto size = static_cast<std::size_t>(length);
    if (size < sizeof line - 1) {
        line[size] = '\n';
        write_whole_line(line, size + 1);
    } else {
        // The extra character takes vsnprintf's NUL, which the newline then replaces.
        std::string longer(size + 1, '\n');
        std::vsnprintf(longer.data(), size + 1, format, again);
        longer[size] = '\n';
        write_whole_line(longer.data(), longer.size());
    }
    va_end(again);
}
