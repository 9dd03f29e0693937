// A picture drawn in memory as a PNG, encoded for speed: a day's plot is written once and read
// by a browser or an image viewer, where a few more kilobytes do not matter.
#pragma once

#include <cstdint>
#include <string>

// The pixels as cairo keeps an opaque image (CAIRO_FORMAT_RGB24: a 32-bit word a pixel, 0xXXRRGGBB
// in the machine's order), rows `stride` bytes apart; "" when libpng fails.
std::string png_of_rgb24(const std::uint8_t *pixels, int width, int height, int stride);
