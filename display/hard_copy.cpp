/*
 * Takes the pixels before returning, so later drawing cannot change the picture being saved.
 */
#include "display/hard_copy.h"

#include "display/picture_file.h"
#include "display/picture_writer.h"

void save_hard_copy(BITMAP *target, int width, int height, const char *file_name)
{
    write_picture_later({file_name, picture_format::bmp, copy_of_screen(target, width, height), nullptr});
}
