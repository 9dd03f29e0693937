#include "display/png_encoding.h"

#include <png.h>

#include <csetjmp>
#include <new>

namespace {

// Where libpng puts the encoded bytes. A failure to take them is an error of libpng's, raised
// outside the catch.
void append_bytes(png_structp png, png_bytep data, png_size_t length)
{
    bool taken = true;
    try {
        static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), length);
    } catch (const std::bad_alloc &) {
        taken = false;
    }
    if (!taken)
        png_error(png, "no memory for the picture");
}

void nothing_to_flush(png_structp) {}

// The caller says what failed, and for what picture; libpng says nothing on standard error.
[[noreturn]] void give_up(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void no_warning(png_structp, png_const_charp) {}

// The palette's six bits a channel, scaled as the library does for its own PNG and BMP files.
void eight_bit_colours(const PALETTE palette, png_color (&colours)[256])
{
    for (int entry = 0; entry < 256; ++entry)
        colours[entry] = {static_cast<png_byte>(_rgb_scale_6[palette[entry].r]),
                          static_cast<png_byte>(_rgb_scale_6[palette[entry].g]),
                          static_cast<png_byte>(_rgb_scale_6[palette[entry].b])};
}

// libpng's errors end in a longjmp back here: nothing between owns anything.
bool write_png(png_structp png, png_infop info, BITMAP *pixels, png_color (&colours)[256], int level, std::string &out)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, &out, append_bytes, nothing_to_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(pixels->w), static_cast<png_uint_32>(pixels->h), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours, 256);
    png_set_compression_level(png, level);
    png_write_info(png, info);
    for (int y = 0; y < pixels->h; ++y)
        png_write_row(png, pixels->line[y]);
    png_write_end(png, info);
    return true;
}

} // namespace

std::string encode_png(const picture &copy, int level)
{
    BITMAP *pixels = copy.pixels.get();
    if (!pixels || bitmap_color_depth(pixels) != 8)
        return "";
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, give_up, no_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    png_color colours[256];
    eight_bit_colours(copy.palette, colours);
    std::string encoded;
    const bool whole = info && write_png(png, info, pixels, colours, level, encoded);
    png_destroy_write_struct(&png, &info);
    return whole ? encoded : "";
}
