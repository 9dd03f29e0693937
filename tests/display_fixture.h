// Tests draw into memory bitmaps: the library started without a display, 8 bits, default palette.
#pragma once

#include <allegro.h>

#include <memory>
#include <string>

#include "display/layout.h"

struct bitmap_deleter {
    void operator()(BITMAP *bitmap) const { destroy_bitmap(bitmap); }
};
using bitmap_ptr = std::unique_ptr<BITMAP, bitmap_deleter>;

// A cleared bitmap of a screen mode's size and the layout the program would compute for it.
struct memory_screen {
    bitmap_ptr bitmap;
    layout lay;
};
memory_screen make_screen(int width, int height);

// A 320 × 200 bitmap of one colour, and the pixel at (x, y) of a saved picture (−1: unreadable).
bitmap_ptr filled(int colour);
int pixel_of_saved(const std::string &name, int x, int y);
