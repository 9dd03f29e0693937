// Pictures the station writes (the hard copy, the snapshot) are replaced whole.
#pragma once

#include <allegro.h>

#include <memory>

enum class picture_format { bmp, png };

// zlib's level for the PNG. On the station's 1024x768 frame level 6 takes a fifth of level 9's
// time for a sixth more bytes; above 6 each level costs more time than it saves, below it the file
// grows fast (bench/tick_bench.cpp measures all nine).
constexpr int PNG_COMPRESSION_LEVEL = 6;

// Pixels copied off the screen, with the palette they were drawn in.
struct picture {
    std::unique_ptr<BITMAP, void (*)(BITMAP *)> pixels{nullptr, destroy_bitmap};
    PALETTE palette{};
};

// The top-left width × height of the target (the visible screen) in the current palette, copied
// now: the caller holds the screen only for this. No pixels when there is no memory for them.
picture copy_of_screen(BITMAP *target, int width, int height);

// Saves the picture under path: encoded in memory, written to a new temporary file in the same
// directory, flushed to the disk, then renamed over path. A reader sees the old picture or the new
// one, also after a power cut; a symbolic link named path is replaced rather than followed, and a
// failure leaves the old picture and no temporary file. True when the new picture stands;
// otherwise errno says why.
bool save_picture_whole(const char *path, const picture &copy, picture_format format);
