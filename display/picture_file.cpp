#include "display/picture_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// ".vantor.bmp-XXXXXX.bmp" beside "vantor.bmp": hidden, and with the extension the saver needs.
std::string temporary_pattern(const std::string &path, std::size_t &suffix_length)
{
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : base.substr(dot);
    suffix_length = extension.size();
    return directory + "." + base + "-XXXXXX" + extension;
}

} // namespace

bool save_picture_whole(const char *path, BITMAP *bitmap, const RGB *palette)
{
    std::size_t suffix_length = 0;
    std::string temporary = temporary_pattern(path, suffix_length);
    const int fd = mkstemps(temporary.data(), static_cast<int>(suffix_length));
    if (fd < 0)
        return false;
    // mkstemps makes the file private; a picture is for others to read, as any file the user makes.
    const mode_t mask = umask(0);
    umask(mask);
    const bool ready = fchmod(fd, 0666 & ~mask) == 0;
    close(fd);
    if (ready && save_bitmap(temporary.c_str(), bitmap, palette) == 0 && rename(temporary.c_str(), path) == 0)
        return true;
    std::remove(temporary.c_str());
    return false;
}
