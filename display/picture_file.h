// Pictures the station writes (the hard copy, the snapshot) are replaced whole.
#pragma once

#include <allegro.h>

enum class picture_format { bmp, png };

// Saves the bitmap under path: written to a temporary file in the same directory, then renamed
// over path. A reader sees the old picture or the new one, a symbolic link named path is replaced
// rather than followed, and a failure leaves the old picture. True when the new picture stands.
bool save_picture_whole(const char *path, BITMAP *bitmap, const RGB *palette, picture_format format);

// The top-left width × height of the target (the visible screen) as a picture, in the current palette.
bool save_screen_picture(BITMAP *target, int width, int height, const char *path, picture_format format);
