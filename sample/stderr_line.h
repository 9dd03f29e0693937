// The one way a line goes to standard error, from any thread: the line and its end in a single
// write(2), so lines from two threads never interleave; dropped when nobody reads stderr any more.
#pragma once

#include <string_view>

// line is without its "\n".
void write_stderr_line(std::string_view line);
// The same, formatted as printf formats (without the "\n"); short lines are formatted on the stack.
__attribute__((format(printf, 1, 2))) void say_on_stderr(const char *format, ...);
