/*
 * Saves surfaces as BMP files through save_hard_copy and reads the results back from disk. The
 * call leaves the work to a picture writer, so a test waits for it before looking at the file or
 * restoring a setting the writer depends on. The tests work in a temp_dir of their own, so that
 * they can also count what is left in it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "display/hard_copy.h"
#include "display/picture_writer.h"
#include "display_fixture.h"
#include "file_fixture.h"

namespace {

// The writer answers at once when it works; the margin is for a busy machine.
constexpr std::chrono::seconds WRITER_MARGIN{60};

// A failed ASSERT returns from this helper only; the calling test goes on after the message.
void wait_for_the_writer()
{
    ASSERT_TRUE(wait_for_pictures(WRITER_MARGIN)) << "the picture writer is stuck";
}

std::size_t entries_in(const std::string &dir)
{
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(dir))
        ++entries;
    return entries;
}

TEST(HardCopy, VisibleAreaAsAnEightBitBmp)
{
    temp_dir dir;
    const std::string name = dir.file("vantor.bmp");
    // A surface larger than the visible screen: only the visible part is saved.
    bitmap_ptr surface(create_bitmap(660, 500));
    // Three colours tell the places apart: 25 fills the surface, 40 marks the first visible pixel
    // and 44 the last one, at 639,479. A picture shifted by a row or a column would lose a mark.
    clear_to_color(surface.get(), 25);
    putpixel(surface.get(), 0, 0, 40);
    putpixel(surface.get(), 639, 479, 44);
    save_hard_copy(surface.get(), 640, 480, name.c_str());
    wait_for_the_writer();
    // 1078 is 14 bytes of file header, 40 of picture header and 256 palette entries of 4 bytes.
    // The rows need no padding, as 640 is a multiple of 4.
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
    wait_for_the_writer();
    EXPECT_EQ(pixel_of_saved(name, 0, 0), 48);
}

TEST(HardCopy, UnwritablePlaceLeavesNoFileAndNoFuss)
{
    temp_dir dir;
    bitmap_ptr surface(create_bitmap(320, 200));
    const std::string name = dir.file("missing/vantor.bmp");
    save_hard_copy(surface.get(), 320, 200, name.c_str());
    wait_for_the_writer();
    EXPECT_FALSE(std::filesystem::exists(name));
}

TEST(HardCopy, ReplacesALinkAndLeavesNoTemporaryFiles)
{
    temp_dir dir;
    write_file(dir.file("precious"), "the observer's notes");
    const std::string name = dir.file("vantor.bmp");
    std::filesystem::create_symlink(dir.file("precious"), name);
    const bitmap_ptr surface = filled(25);
    save_hard_copy(surface.get(), 320, 200, name.c_str());
    wait_for_the_writer();
    EXPECT_EQ(read_file(dir.file("precious")), "the observer's notes") << "the link was followed";
    EXPECT_FALSE(std::filesystem::is_symlink(name));
    EXPECT_EQ(std::filesystem::file_size(name), 1078u + 320 * 200);
    EXPECT_EQ(entries_in(dir.path()), 2u) << "a temporary file was left";
}

TEST(HardCopy, AFailedSaveLeavesThePreviousPicture)
{
    temp_dir dir;
    const std::string name = dir.file("vantor.bmp");
    bitmap_ptr surface(create_bitmap(320, 200));
    save_hard_copy(surface.get(), 320, 200, name.c_str());
    wait_for_the_writer();
    const std::string previous = read_file(name);
    clear_to_color(surface.get(), 40);
    {
        // The whole picture takes 1078 + 64000 = 65078 bytes, so 4096 cuts it among the pixels.
        // The wait stays inside the block to keep the limit until the writer is done.
        file_size_limit full(4096); // the new picture stops part-way, as on a full disk
        save_hard_copy(surface.get(), 320, 200, name.c_str());
        wait_for_the_writer();
    }
    EXPECT_EQ(read_file(name), previous);
    EXPECT_EQ(entries_in(dir.path()), 1u) << "the broken temporary file was left";
}

TEST(HardCopy, ANewPictureIsReadableByOthersAsTheUmaskAllows)
{
    temp_dir dir;
    const std::string name = dir.file("vantor.bmp");
    // The umask belongs to the whole process, so it is put back only after the wait, when the file
    // has been created. Permissions 0666 under 027 leave 0640.
    const mode_t previous = umask(027);
    const bitmap_ptr surface = filled(25);
    save_hard_copy(surface.get(), 320, 200, name.c_str());
    wait_for_the_writer();
    umask(previous);
    EXPECT_EQ(std::filesystem::status(name).permissions(), std::filesystem::perms(0640));
}

} // namespace
