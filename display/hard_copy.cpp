#include "display/hard_copy.h"

#include "display/picture_file.h"

void save_hard_copy(BITMAP *target, int width, int height, const char *file_name)
{
    save_screen_picture(target, width, height, file_name, picture_format::bmp);
}
