// The library's BMP loader trusts the file it reads; logos come from the site, so look first.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t LOGO_MAX_SIDE = 4096;

// True when the bytes are an uncompressed (or bit-field) BMP whose header is consistent with its
// length: positive sizes within LOGO_MAX_SIDE, a bit depth the loader knows, pixels inside the file.
bool bmp_header_is_sound(const unsigned char *bytes, std::size_t length);
bool logo_file_is_sound(const char *path);
