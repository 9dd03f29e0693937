#include <gtest/gtest.h>

#include <filesystem>

#include "display/hard_copy.h"
#include "memory_display.h"

namespace {

TEST(HardCopy, VisibleAreaAsAnEightBitBmp)
{
    temp_dir dir;
    const std::string name = dir.file("vantor.bmp");
    // A surface larger than the visible screen: only the visible part is saved.
    bitmap_ptr surface(create_bitmap(660, 500));
    clear_to_color(surface.get(), 25);
    putpixel(surface.get(), 0, 0, 40);
    putpixel(surface.get(), 639, 479, 44);
    save_hard_copy(surface.get(), 640, 480, name.c_str());
    EXPECT_EQ(std::filesystem::file_size(name), 1078u + 640 * 480);

    bitmap_ptr copy(load_bitmap(name.c_str(), nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->w, 640);
    EXPECT_EQ(copy->h, 480);
    EXPECT_EQ(bitmap_color_depth(copy.get()), 8);
    EXPECT_EQ(getpixel(copy.get(), 0, 0), 40);
    EXPECT_EQ(getpixel(copy.get(), 639, 479), 44);
    EXPECT_EQ(getpixel(copy.get(), 320, 240), 25);

    clear_to_color(surface.get(), 48); // a second copy replaces the first
    save_hard_copy(surface.get(), 640, 480, name.c_str());
    copy.reset(load_bitmap(name.c_str(), nullptr));
    EXPECT_EQ(getpixel(copy.get(), 0, 0), 48);
}

TEST(HardCopy, UnwritablePlaceLeavesNoFileAndNoFuss)
{
    temp_dir dir;
    bitmap_ptr surface(create_bitmap(320, 200));
    const std::string name = dir.file("missing/vantor.bmp");
    save_hard_copy(surface.get(), 320, 200, name.c_str());
    EXPECT_FALSE(std::filesystem::exists(name));
}

} // namespace
