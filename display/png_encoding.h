// The station's 8-bit panel as a PNG in memory, for the snapshot and the web view's /screen.png
// alike: libpng's own buffers, with the level of zlib set for this picture alone (the library's
// PNG saver writes files by name only, and its level is one global for every thread).
#pragma once

#include <string>

#include "display/picture_file.h"

// "" when the picture has no 8-bit pixels or could not be encoded. The level is zlib's, 1 to 9.
std::string encode_png(const picture &copy, int level = PNG_COMPRESSION_LEVEL);
