/*
 * Starts Allegro once for the whole test program, without a display driver, and makes the 8-bit
 * bitmaps that tests draw into and read back.
 */
#include "display_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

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

// Registered during static initialisation, so it is in place before the tests run. The framework
// takes ownership of the object and deletes it.
const auto *const registered = ::testing::AddGlobalTestEnvironment(new memory_display);

} // namespace

memory_screen make_screen(int width, int height)
{
    memory_screen s{bitmap_ptr(create_bitmap(width, height)), init_layout(width, height)};
    clear_to_color(s.bitmap.get(), 0);
    return s;
}

bitmap_ptr filled(int colour)
{
    bitmap_ptr surface(create_bitmap(320, 200));
    clear_to_color(surface.get(), colour);
    return surface;
}

int pixel_of_saved(const std::string &name, int x, int y)
{
    bitmap_ptr copy(load_bitmap(name.c_str(), nullptr));
    return copy ? getpixel(copy.get(), x, y) : -1;
}
