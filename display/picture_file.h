// Pictures the station writes (the hard copy, the snapshot) are replaced whole.
#pragma once

#include <allegro.h>

// Saves the bitmap under path in the format its extension names: written to a temporary file in
// the same directory, then renamed over path. A reader sees the old picture or the new one, a
// symbolic link named path is replaced rather than followed, and a failure leaves the old picture.
// True when the new picture stands.
bool save_picture_whole(const char *path, BITMAP *bitmap, const RGB *palette);
