// Outside text shown in a one-line message: control characters escaped, so the line stays one line.
#pragma once

#include <string>

// "\n" for a newline, "\t" for a tab, "\xNN" for any other control character or DEL.
std::string printable(const std::string &text);

