#include "display/png_encoding.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <vector>

std::string encode_png(const picture &copy)
{
    BITMAP *pixels = copy.pixels.get();
    if (!pixels || bitmap_color_depth(pixels) != 8)
        return "";
    const auto width = static_cast<std::size_t>(pixels->w);
    const auto height = static_cast<std::size_t>(pixels->h);
    std::vector<std::uint8_t> rows(width * height);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t *line = pixels->line[y];
        std::copy(line, line + width, rows.begin() + static_cast<std::ptrdiff_t>(y * width));
    }
    // The palette's six bits a channel, scaled as the library does for its own PNG and BMP files.
    std::uint8_t colours[256 * 3];
    for (int entry = 0; entry < 256; ++entry) {
        colours[entry * 3] = static_cast<std::uint8_t>(_rgb_scale_6[copy.palette[entry].r]);
        colours[entry * 3 + 1] = static_cast<std::uint8_t>(_rgb_scale_6[copy.palette[entry].g]);
        colours[entry * 3 + 2] = static_cast<std::uint8_t>(_rgb_scale_6[copy.palette[entry].b]);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 256;
    png_alloc_size_t size = 0;
    const auto stride = static_cast<png_int_32>(width);
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rows.data(), stride, colours))
        return "";
    std::string encoded(size, '\0');
    if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, rows.data(), stride, colours))
        return "";
    encoded.resize(size);
    return encoded;
}
