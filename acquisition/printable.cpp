/*
 * Builds the escaped text byte by byte, so a 0x1B byte becomes the four characters \x1B.
 */
#include "acquisition/printable.h"

#include <cstdio>

std::string printable(const std::string &text)
{
    std::string shown;
    for (const char c : text) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8, are not negative and taken for
        // control characters.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            shown += code;
        } else {
            shown += c;
        }
    }
    return shown;
}
