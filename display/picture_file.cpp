#include "display/picture_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "display/png_encoding.h"

namespace {

std::string directory_of(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// ".vantor.bmp-PID-N" beside "vantor.bmp": hidden, so that a copier taking *.bmp skips it.
std::string temporary_name(const std::string &path, unsigned attempt)
{
    const std::string directory = directory_of(path);
    const std::string base = path.substr(directory.size());
    return directory + "." + base + "-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
}

// Made with the mode the user's umask gives every new file (mkstemp's is private, and reading the
// umask means setting it, for every thread at once). O_EXCL never opens through a planted link,
// and the picture is written through this very descriptor.
int create_temporary(const std::string &path, std::string &name)
{
    static std::atomic<unsigned> attempts{0};
    for (int tries = 0; tries < 100; ++tries) {
        name = temporary_name(path, attempts++);
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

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

bool write_all(int fd, const std::string &bytes)
{
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t step = write(fd, bytes.data() + written, bytes.size() - written);
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0) {
            if (step == 0)
                errno = EIO;
            return false;
        }
        written += static_cast<std::size_t>(step);
    }
    return true;
}

// On the disk before the rename: after a power cut the name holds the old picture or the new one.
bool write_to_disk(int fd, const std::string &bytes)
{
    const bool written = write_all(fd, bytes) && fsync(fd) == 0;
    const int error = errno;
    const bool closed = close(fd) == 0;
    if (!written)
        errno = error;
    return written && closed;
}

// The rename on the disk too. The new picture stands already: a directory that cannot be flushed
// only leaves its entry to the kernel's own time.
void flush_directory_of(const std::string &path)
{
    const std::string directory = directory_of(path);
    const int fd = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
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
    std::string temporary;
    const int fd = create_temporary(path, temporary);
    if (fd < 0)
        return false;
    if (write_to_disk(fd, bytes) && rename(temporary.c_str(), path) == 0) {
        flush_directory_of(path);
        return true;
    }
    const int error = errno;
    unlink(temporary.c_str());
    errno = error;
    return false;
}
