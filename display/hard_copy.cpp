#include "display/hard_copy.h"

#include "display/picture_file.h"

void save_hard_copy(BITMAP *target, int width, int height, const char *file_name)
{
    PALETTE palette;
    get_palette(palette);
    // A sub-bitmap shares the screen's pixels and covers only the visible area.
    BITMAP *visible = create_sub_bitmap(target, 0, 0, width, height);
    if (!visible)
        return;
    save_picture_whole(file_name, visible, palette);
    destroy_bitmap(visible);
}
