#include "display/picture_file.h"

#include <loadpng.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// ".vantor.bmp-XXXXXX" beside "vantor.bmp": hidden, so that a copier taking *.bmp skips it.
std::string temporary_pattern(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return directory + "." + base + "-XXXXXX";
}

bool save_as(picture_format format, const char *path, BITMAP *bitmap, const RGB *palette)
{
    if (format == picture_format::png)
        return save_png(path, bitmap, palette) == 0;
    return save_bmp(path, bitmap, palette) == 0;
}

} // namespace

bool save_picture_whole(const char *path, BITMAP *bitmap, const RGB *palette, picture_format format)
{
    std::string temporary = temporary_pattern(path);
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return false;
    // mkstemps makes the file private; a picture is for others to read, as any file the user makes.
    const mode_t mask = umask(0);
    umask(mask);
    const bool ready = fchmod(fd, 0666 & ~mask) == 0;
    close(fd);
    if (ready && save_as(format, temporary.c_str(), bitmap, palette) && rename(temporary.c_str(), path) == 0)
        return true;
    std::remove(temporary.c_str());
    return false;
}

bool save_screen_picture(BITMAP *target, int width, int height, const char *path, picture_format format)
{
    PALETTE palette;
    get_palette(palette);
    // A sub-bitmap shares the screen's pixels and covers only the visible area.
    BITMAP *visible = create_sub_bitmap(target, 0, 0, width, height);
    if (!visible)
        return false;
    const bool saved = save_picture_whole(path, visible, palette, format);
    destroy_bitmap(visible);
    return saved;
}
