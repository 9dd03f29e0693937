/*
 * Starts Allegro without a display before the tests run, and gives tests helpers that hold a
 * resource for an object's lifetime. The environment's 8-bit depth must be set before make_screen
 * runs, because create_bitmap uses the current depth. The directory and limit helpers undo their
 * change in the destructor.
 */
#include "memory_display.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

class memory_display : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
        set_color_depth(8);
        set_palette(default_palette);
    }
};

const auto *const registered = ::testing::AddGlobalTestEnvironment(new memory_display);

} // namespace

memory_screen make_screen(int width, int height)
{
    memory_screen s{bitmap_ptr(create_bitmap(width, height)), init_layout(width, height)};
    clear_to_color(s.bitmap.get(), 0);
    return s;
}

temp_dir::temp_dir()
{
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "vantor-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
}

temp_dir::~temp_dir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

working_dir::working_dir(const std::string &path) : previous_(std::filesystem::current_path().string())
{
    std::filesystem::current_path(path);
}

working_dir::~working_dir()
{
    std::filesystem::current_path(previous_);
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::string &path, const std::string &content)
{
    std::ofstream(path, std::ios::binary) << content;
}

flux_sample make_sample(int year, int month, int day, int hour, int minute, int second, int hundredths, int flux)
{
    flux_sample s{};
    // The initialisers follow the struct's field order, not the parameters': year, day, month,
    // then minute, hour, hundredths, second.
    s.date = {static_cast<int16_t>(year), static_cast<int8_t>(day), static_cast<int8_t>(month)};
    s.time = {static_cast<uint8_t>(minute), static_cast<uint8_t>(hour), static_cast<uint8_t>(hundredths),
              static_cast<uint8_t>(second)};
    s.flux = flux;
    return s;
}

file_size_limit::file_size_limit(rlim_t bytes)
{
    getrlimit(RLIMIT_FSIZE, &saved_);
    // By default SIGXFSZ ends the process; ignored, it lets the write past the limit fail with
    // EFBIG instead.
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit drops; the hard one stays, so the destructor can raise it again without
    // privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

file_size_limit::~file_size_limit()
{
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
}
