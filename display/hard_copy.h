// F2: the visible screen as an 8-bit BMP in the current directory.
#pragma once

struct BITMAP;

constexpr const char HARD_COPY_FILE[] = "vantor.bmp";

// Copies width × height pixels from the target's top-left corner as they are now; the picture
// writer saves them afterwards (wait_for_pictures). A copy that cannot be written is said on
// standard error and noted as the hard copy's trouble (picture_troubles) until one is written;
// the screen shows nothing of it.
void save_hard_copy(BITMAP *target, int width, int height, const char *file_name = HARD_COPY_FILE);
