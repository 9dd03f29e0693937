#include "display/picture_file.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "display/png_encoding.h"
#include "sample/whole_file.h"

namespace {

// The library's BMP saver writing into memory. Its own failure flag is the errno of the thread that
// installed the library (the main thread's), which that thread changes at will: whether every
// byte was taken is the sink's to say.
struct memory_sink {
    std::string bytes;
    bool failed = false;

    bool take(const void *data, long length)
    {
        try {
            bytes.append(static_cast<const char *>(data), static_cast<std::size_t>(length));
        } catch (const std::bad_alloc &) {
            failed = true;
        }
        return !failed;
    }
};

memory_sink &sink_of(void *userdata)
{
    return *static_cast<memory_sink *>(userdata);
}

// Written to only: reading answers as at the end of a file. The entries: close, getc, ungetc,
// fread, putc, fwrite, fseek, feof, ferror.
const PACKFILE_VTABLE MEMORY_SINK = {
    [](void *) { return 0; },
    [](void *) { return EOF; },
    [](int, void *) { return EOF; },
    [](void *, long, void *) { return 0L; },
    [](int c, void *sink) {
        const auto byte = static_cast<char>(c);
        return sink_of(sink).take(&byte, 1) ? c : EOF;
    },
    [](const void *data, long length, void *sink) { return sink_of(sink).take(data, length) ? length : 0L; },
    [](void *, int) { return -1; },
    [](void *) { return 0; },
    [](void *sink) { return static_cast<int>(sink_of(sink).failed); },
};

// Byte for byte what save_bmp writes.
std::string encode_bmp(const picture &copy)
{
    memory_sink sink;
    PACKFILE *file = pack_fopen_vtable(&MEMORY_SINK, &sink);
    if (!file)
        return "";
    save_bmp_pf(file, copy.pixels.get(), copy.palette);
    pack_fclose(file);
    return sink.failed ? "" : std::move(sink.bytes);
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
    const std::string bytes = !copy.pixels                     ? ""
                              : format == picture_format::bmp ? encode_bmp(copy)
                                                               : encode_png(copy);
    if (bytes.empty()) {
        errno = ENOMEM;
        return false;
    }
    const int error = write_whole_file(path, bytes);
    errno = error;
    return error == 0;
}
