#include "display/picture_file.h"

#include <loadpng.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// ".vantor.bmp-PID-N" beside "vantor.bmp": hidden, so that a copier taking *.bmp skips it.
std::string temporary_name(const std::string &path, unsigned attempt)
{
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return directory + "." + base + "-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
}

// Made with the mode the user's umask gives every new file (mkstemp's is private, and reading the
// umask means setting it, for every thread at once). O_EXCL never opens through a planted link.
bool create_temporary(const std::string &path, std::string &name)
{
    static std::atomic<unsigned> attempts{0};
    for (int tries = 0; tries < 100; ++tries) {
        name = temporary_name(path, attempts++);
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return close(fd) == 0;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool save_as(picture_format format, const char *path, const picture &copy)
{
    if (format == picture_format::bmp)
        return save_bmp(path, copy.pixels.get(), copy.palette) == 0;
    _png_compression_level = PNG_COMPRESSION_LEVEL;
    return save_png(path, copy.pixels.get(), copy.palette) == 0;
}

} // namespace

picture copy_of_screen(BITMAP *target, int width, int height)
{
    picture copy;
    get_palette(copy.palette);
    copy.pixels.reset(create_bitmap_ex(bitmap_color_depth(target), width, height));
    if (copy.pixels)
        blit(target, copy.pixels.get(), 0, 0, 0, 0, width, height);
    return copy;
}

bool save_picture_whole(const char *path, const picture &copy, picture_format format)
{
    if (!copy.pixels) {
        errno = ENOMEM;
        return false;
    }
    std::string temporary;
    if (!create_temporary(path, temporary))
        return false;
    if (save_as(format, temporary.c_str(), copy) && rename(temporary.c_str(), path) == 0)
        return true;
    std::remove(temporary.c_str());
    return false;
}
