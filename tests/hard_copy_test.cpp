/*
 * Saves bitmaps as picture files and reads the files back. The HardCopy tests go through
 * save_hard_copy, which leaves the writing to a picture writer, so they wait for it before looking
 * at the disk; the PictureFile tests call save_picture_whole and have its result at once. Both
 * groups check that a failed save keeps the earlier picture and leaves no temporary file, one with
 * a file size limit, the other with a small disk that is really filled.
 */
#include <gtest/gtest.h>

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "display/hard_copy.h"
#include "display/picture_file.h"
#include "display/picture_writer.h"
#include "display_fixture.h"
#include "file_fixture.h"

namespace {

// The writer answers at once when it works; the margin is for a busy machine.
constexpr std::chrono::seconds WRITER_MARGIN{60};

void wait_for_the_writer()
{
    ASSERT_TRUE(wait_for_pictures(WRITER_MARGIN)) << "the picture writer is stuck";
}

// Counts each name in the directory itself, links and leftover temporary files included, without
// going into subdirectories.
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
    clear_to_color(surface.get(), 25);
    putpixel(surface.get(), 0, 0, 40);
    // The last visible pixel: an area cut one row or column short would lose it.
    putpixel(surface.get(), 639, 479, 44);
    save_hard_copy(surface.get(), 640, 480, name.c_str());
    wait_for_the_writer();
    // 1078 bytes come before the pixels: 14 and 40 for the two headers and 256 palette entries of
    // 4 bytes. A row of 640 is a multiple of four, so it needs no padding.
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

// Said on standard error too; the trouble is what the web view shows.
TEST(HardCopy, AnUnwritablePlaceLeavesNoFileAndIsATroubleUntilACopyIsWritten)
{
    temp_dir dir;
    bitmap_ptr surface(create_bitmap(320, 200));
    const std::string name = dir.file("missing/vantor.bmp");
    save_hard_copy(surface.get(), 320, 200, name.c_str());
    wait_for_the_writer();
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_EQ(picture_troubles(), "cannot write the hard copy " + name + " (No such file or directory)");
    // The same picture to a place that exists: the success must clear the trouble left by the
    // failure.
    save_hard_copy(surface.get(), 320, 200, dir.file("vantor.bmp").c_str());
    wait_for_the_writer();
    EXPECT_EQ(picture_troubles(), "");
}

TEST(HardCopy, ReplacesALinkAndLeavesNoTemporaryFiles)
{
    temp_dir dir;
    write_file(dir.file("precious"), "the observer's notes");
    const std::string name = dir.file("vantor.bmp");
    // The picture's name already exists as a link to another file. Writing through it would
    // overwrite the notes, so the link itself has to give way to a regular file.
    std::filesystem::create_symlink(dir.file("precious"), name);
    const bitmap_ptr surface = filled(25);
    save_hard_copy(surface.get(), 320, 200, name.c_str());
    wait_for_the_writer();
    EXPECT_EQ(read_file(dir.file("precious")), "the observer's notes") << "the link was followed";
    EXPECT_FALSE(std::filesystem::is_symlink(name));
    EXPECT_EQ(std::filesystem::file_size(name), 1078u + 320 * 200);
    // The two are the notes and the picture.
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
        // The whole picture needs 1078 + 64000 = 65078 bytes, so the limit is reached early in the
        // pixels.
        file_size_limit full(4096); // the new picture stops part-way, as on a full disk
        save_hard_copy(surface.get(), 320, 200, name.c_str());
        // Waits inside the block, because the limit applies to the whole process and is lifted at
        // the closing brace; a later write would succeed.
        wait_for_the_writer();
    }
    EXPECT_EQ(read_file(name), previous);
    EXPECT_EQ(entries_in(dir.path()), 1u) << "the broken temporary file was left";
}

TEST(HardCopy, ANewPictureIsReadableByOthersAsTheUmaskAllows)
{
    temp_dir dir;
    const std::string name = dir.file("vantor.bmp");
    // A new file asked for with 0666 comes out as 0640 under this mask. The mask belongs to the
    // process, so it is put back only after the writer has finished.
    const mode_t previous = umask(027);
    const bitmap_ptr surface = filled(25);
    save_hard_copy(surface.get(), 320, 200, name.c_str());
    wait_for_the_writer();
    umask(previous);
    EXPECT_EQ(std::filesystem::status(name).permissions(), std::filesystem::perms(0640));
}

// Every pixel unlike its neighbours: no encoder makes much less of it, and a pixel out of place shows.
picture noise(unsigned seed)
{
    const bitmap_ptr surface(create_bitmap(320, 200));
    unsigned state = seed;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            // Unsigned arithmetic wraps by definition, so a seed gives the same picture on each
            // run. The pixel is taken from bits 16 to 23, as the lowest bits of such a generator
            // repeat after very few steps.
            state = state * 1103515245u + 12345u;
            putpixel(surface.get(), x, y, static_cast<int>(state >> 16 & 0xff));
        }
    return copy_of_screen(surface.get(), 320, 200);
}

TEST(PictureFile, ABmpIsByteForByteWhatTheLibrarysSaverWrites)
{
    temp_dir dir;
    const picture copy = noise(1);
    ASSERT_TRUE(save_picture_whole(dir.file("vantor.bmp").c_str(), copy, picture_format::bmp));
    ASSERT_EQ(save_bmp(dir.file("library.bmp").c_str(), copy.pixels.get(), copy.palette), 0);
    // Compared inside EXPECT_TRUE so that a failure does not print two binary files of 65078
    // bytes.
    EXPECT_TRUE(read_file(dir.file("vantor.bmp")) == read_file(dir.file("library.bmp")));
}

TEST(PictureFile, APngDecodesToThePicturesOwnColours)
{
    temp_dir dir;
    const std::string name = dir.file("sun.png");
    const picture copy = noise(2);
    ASSERT_TRUE(save_picture_whole(name.c_str(), copy, picture_format::png));
    // libpng's simplified interface wants the structure zeroed and its version set before the
    // first call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, name.c_str())) << image.message;
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
    ASSERT_EQ(image.width, 320u);
    ASSERT_EQ(image.height, 200u);
    int unlike = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const int colour = getpixel(copy.pixels.get(), x, y);
            // Three bytes a pixel, row after row: pixel (1, 1) starts at (320 + 1) * 3 = 963.
            const png_byte *decoded = &rgb[static_cast<std::size_t>(y * 320 + x) * 3];
            // Adds 1 for a pixel with any wrong component, so a bad picture gives one failure with
            // a count and not up to 64000 messages.
            unlike += decoded[0] != getr8(colour) || decoded[1] != getg8(colour) || decoded[2] != getb8(colour);
        }
    EXPECT_EQ(unlike, 0) << "pixels that decode to another colour";
}

std::set<std::string> names_in(const std::string &dir)
{
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// A disk that fills while the new picture is written: the old one stays, whole, under its name.
TEST(PictureFile, AWriteThatFailsPartWayOnAFullDiskLeavesTheOldPictureAndNoTemporary)
{
    // Large enough for the old picture and the filler; each case fills it afresh.
    small_disk disk(512 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why_not();
    const struct {
        picture_format format;
        const char *name;
    } cases[] = {{picture_format::bmp, "vantor.bmp"}, {picture_format::png, "sun.png"}};
    for (const auto &c : cases) {
        const std::string name = disk.file(c.name);
        ASSERT_TRUE(save_picture_whole(name.c_str(), noise(3), c.format)) << c.name;
        const std::string old = read_file(name);
        // The new picture is noise that hardly compresses, some 64000 bytes in either format, so
        // 16 KiB of free space run out part-way.
        ASSERT_TRUE(disk.fill_leaving("filler", 16 * 1024)) << "the disk would not fill";
        // Cleared so that the ENOSPC below must come from this save and not from an earlier call.
        errno = 0;
        EXPECT_FALSE(save_picture_whole(name.c_str(), noise(4), c.format)) << c.name;
        EXPECT_EQ(errno, ENOSPC) << c.name;
        EXPECT_TRUE(read_file(name) == old) << c.name << ": the old picture was not left as it was";
        EXPECT_EQ(names_in(disk.path()), (std::set<std::string>{c.name, "filler"})) << c.name;
        // Gives the space back, or the first save of the next format would find the disk full.
        for (const std::string &left : {name, disk.file("filler")})
            std::filesystem::remove(left);
    }
}

} // namespace
