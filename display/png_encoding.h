// The station's 8-bit panel as a PNG in memory, for /screen.png: the same pixels and palette as
// the snapshot, encoded with libpng's own buffers (the library's PNG saver writes files only, and
// its compression level is one global for every thread).
#pragma once

#include <string>

#include "display/picture_file.h"

// "" when the picture has no pixels or could not be encoded.
std::string encode_png(const picture &copy);
