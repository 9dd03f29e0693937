// Tests draw into memory bitmaps: the library started without a display, 8 bits, default palette.
#pragma once

#include <allegro.h>

#include <sys/resource.h>

#include <memory>
#include <string>

#include "acquisition/history.h"
#include "display/layout.h"

struct bitmap_deleter {
    void operator()(BITMAP *bitmap) const { destroy_bitmap(bitmap); }
};
using bitmap_ptr = std::unique_ptr<BITMAP, bitmap_deleter>;

// A cleared bitmap of a screen mode's size and the layout the program would compute for it.
struct memory_screen {
    bitmap_ptr bitmap;
    layout lay;
};
memory_screen make_screen(int width, int height);

// A fresh directory under the system's temporary one, removed by the destructor.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Changes the working directory for the lifetime of the object.
class working_dir {
public:
    explicit working_dir(const std::string &path);
    ~working_dir();

private:
    std::string previous_;
};

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &content);

// A sample with every field given, in the order a log line prints them.
flux_sample make_sample(int year, int month, int day, int hour, int minute, int second, int hundredths, int flux);

// The process may make files grow only up to this size while the object lives: a write stops
// part-way there, as on a disk that fills, for root too.
class file_size_limit {
public:
    explicit file_size_limit(rlim_t bytes);
    ~file_size_limit();

private:
    rlimit saved_;
    void (*previous_handler_)(int);
};
