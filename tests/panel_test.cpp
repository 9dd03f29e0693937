/*
 * Checks the caution screen, the static panel and the logos by drawing them into memory bitmaps.
 * The text tests build the expected picture with plain library calls at literal positions and
 * compare every pixel, so a stray mark fails as well as a missing one. The logo tests run inside a
 * temporary working directory, where the drawing code finds the files each case has put there. The
 * header tests feed hand-built BMP bytes to the check that decides whether a logo file is
 * accepted.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/logo_file.h"
#include "display/panel.h"
#include "display_fixture.h"
#include "file_fixture.h"

namespace {

// True when rows [y, y + h) of a and b hold the same pixels.
bool same_band(BITMAP *a, BITMAP *b, int y, int h)
{
    // The width comes from a alone, so both bitmaps must be equally wide.
    for (int row = y; row < y + h; ++row)
        for (int x = 0; x < a->w; ++x)
            if (getpixel(a, x, row) != getpixel(b, x, row))
                return false;
    return true;
}

// Both corners are included, unlike same_band's exclusive lower edge: 0, 116 to 7, 123 covers 8 x
// 8 = 64 pixels.
int count_colour(BITMAP *b, int x0, int y0, int x1, int y1, int colour)
{
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            n += getpixel(b, x, y) == colour;
    return n;
}

TEST(CautionScreen, FiveCentredLines)
{
    // The rows keep fixed distances from the middle of the screen: -24, -8, +16, +32 and +40. At
    // 480 rows the middle is 240, which gives 216, 232, 256, 272 and 280.
    struct {
        int width, height;
        std::vector<int> line_y;
    } const modes[] = {
        {640, 480, {216, 232, 256, 272, 280}},
        {1024, 768, {360, 376, 400, 416, 424}},
        {320, 200, {76, 92, 116, 132, 140}},
    };
    const char *texts[] = {"CAUTION", "Parallel port must be set to EPP in BIOS.",
                           "Software must run before plugging A/D converter.",
                           "Call software with /nowarning in command line", "to make this message disapear."};
    for (const auto &m : modes) {
        memory_screen s = make_screen(m.width, m.height);
        show_caution_screen(s.bitmap.get(), s.lay, 0);
        memory_screen expected = make_screen(m.width, m.height);
        clear_to_color(expected.bitmap.get(), s.lay.colour.black);
        const int colours[] = {s.lay.colour.red, s.lay.colour.white, s.lay.colour.white, s.lay.colour.red,
                               s.lay.colour.red};
        for (int i = 0; i < 5; ++i) {
            // Each half is divided separately, and the start may be negative: at 320 wide a text
            // of 384 pixels starts at 160 - 192 = -32, and the bitmap clips it.
            const int width = text_length(font, texts[i]);
            textout_ex(expected.bitmap.get(), font, texts[i], m.width / 2 - width / 2, m.line_y[i], colours[i], -1);
        }
        EXPECT_TRUE(same_band(s.bitmap.get(), expected.bitmap.get(), 0, m.height)) << m.width;
    }
}

// From x = -32 four of the 8-pixel characters are lost on each side. The two boxes are the
// outermost character cells still on the screen, so white in both shows that the line was clipped,
// not moved or shortened.
TEST(CautionScreen, LongLinesLoseBothEndsAt320)
{
    memory_screen s = make_screen(320, 200);
    show_caution_screen(s.bitmap.get(), s.lay, 0);
    // Line 3 (48 characters, 384 pixels) is centred on 160 and runs past both edges.
    EXPECT_GT(count_colour(s.bitmap.get(), 0, 116, 7, 123, s.lay.colour.white), 0);
    EXPECT_GT(count_colour(s.bitmap.get(), 312, 116, 319, 123, s.lay.colour.white), 0);
}

TEST(StaticPanel, HeaderLabelsAndScaleWhereTheyBelong)
{
    // The scale positions are written out rather than computed, so a change in how the layout
    // rounds them shows up here.
    struct {
        int width, height;
        std::vector<int> scale_x;
    } const modes[] = {
        {320, 200, {2, 32, 63, 94, 125, 156, 187, 218, 249, 280, 311}},
        {640, 480, {2, 64, 126, 189, 251, 313, 376, 438, 500, 563, 625}},
        {1024, 768, {2, 102, 202, 302, 402, 502, 602, 702, 802, 902, 1002}},
    };
    for (const auto &m : modes) {
        memory_screen s = make_screen(m.width, m.height);
        draw_static_panel(s.bitmap.get(), s.lay);
        memory_screen e = make_screen(m.width, m.height);
        BITMAP *b = e.bitmap.get();
        // The expected picture takes its colours from the same layout as the panel, so this checks
        // which role each text uses, not the palette index behind it.
        const palette_colours &c = s.lay.colour;
        clear_to_color(b, c.grey);
        textout_ex(b, font, "10-12GHz solar radio telescope V1.4", 0, 0, c.white, -1);
        textout_ex(b, font, MAKERS_NOTICE, 0, 8, c.white, -1);
        textout_ex(b, font, "time.........", 0, 16, c.white, -1);
        textout_ex(b, font, "solar flux...", 0, 24, c.white, -1);
        textout_ex(b, font, "markers     [F3]", 136, 24, c.white, -1);
        textout_ex(b, font, "log file [F1]", 0, 32, c.white, -1);
        textout_ex(b, font, "Int.(ms) [F4/F5]", 136, 32, c.white, -1);
        textout_ex(b, font, "HardCopy [F2]", 0, 40, c.white, -1);
        textout_ex(b, font, "vrt zoom    [+-]", 136, 40, c.white, -1);
        // Eleven labels, 0 to 250 in steps of 25; at 640 wide the last one, 250, starts at x =
        // 625.
        for (int i = 0; i <= 10; ++i)
            textout_ex(b, font, std::to_string(25 * i).c_str(), m.scale_x[i], 48, c.black, -1);
        EXPECT_TRUE(same_band(s.bitmap.get(), b, 0, m.height)) << m.width;
    }
}

// Both lines start at x = 0, so at 8 pixels a character they may have at most 40 characters.
TEST(StaticPanel, MakersNoticeFitsTheSmallestScreen)
{
    EXPECT_LE(text_length(font, MAKERS_NOTICE), 320);
    EXPECT_LE(text_length(font, PANEL_TITLE), 320);
}

// Writes a BMP of one colour through the library, as a site's logo would be.
void write_logo(const std::string &path, int w, int h, int colour)
{
    // The bitmap gets the current 8-bit depth, so colour is a palette index; the current palette
    // is saved with it so that the index still has its colour when the file is loaded.
    bitmap_ptr logo(create_bitmap(w, h));
    clear_to_color(logo.get(), colour);
    PALETTE pal;
    get_palette(pal);
    ASSERT_EQ(save_bitmap(path.c_str(), logo.get(), pal), 0);
}

class Logos : public ::testing::Test {
protected:
    Logos() : here(dir.path()) {}
    // x of the leftmost and rightmost column in which row y shows colour, -1 when none.
    std::pair<int, int> span(BITMAP *b, int y, int colour)
    {
        int first = -1;
        int last = -1;
        for (int x = 0; x < b->w; ++x) {
            if (getpixel(b, x, y) == colour) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        // A colour that is absent gives {-1, -1}; gaps between first and last are not detected.
        return {first, last};
    }
    // The order matters: dir is built before here enters it, and here is destroyed first, so the
    // old working directory is back before the temporary one is removed.
    temp_dir dir;
    working_dir here;
};

TEST_F(Logos, OneBothOrNeither)
{
    // Each logo keeps one free column to its right. With both, the second starts at 609 - 1 - 10 =
    // 598. Without the first, its width counts as 0 but its free column stays: 640 - 0 - 1 = 639,
    // then 639 - 1 - 10 = 628.
    struct {
        bool first;
        bool second;
        std::pair<int, int> first_span;
        std::pair<int, int> second_span;
    } const cases[] = {
        {true, true, {609, 638}, {598, 607}},   // 30 wide at 640 - 30 - 1, then 10 wide left of it
        {true, false, {609, 638}, {-1, -1}},
        {false, true, {-1, -1}, {628, 637}},    // alone it ends two pixels short of the edge
        {false, false, {-1, -1}, {-1, -1}},
    };
    for (const auto &c : cases) {
        // The cases share one directory, so files from the case before must go first.
        std::remove(FIRST_LOGO);
        std::remove(SECOND_LOGO);
        if (c.first)
            write_logo(FIRST_LOGO, 30, 20, 40);
        if (c.second)
            write_logo(SECOND_LOGO, 10, 70, 44);
        memory_screen s = make_screen(640, 480);
        clear_to_color(s.bitmap.get(), s.lay.colour.grey);
        draw_logos(s.bitmap.get(), s.lay);
        EXPECT_EQ(span(s.bitmap.get(), 1, 40), c.first_span);
        EXPECT_EQ(span(s.bitmap.get(), 1, 44), c.second_span);
        EXPECT_EQ(span(s.bitmap.get(), 0, 40), std::make_pair(-1, -1)) << "tops at y = 1";
        // The first logo is 20 rows high from y = 1, so row 20 is its last and row 21 is
        // background again.
        if (c.first) {
            EXPECT_EQ(getpixel(s.bitmap.get(), 620, 20), 40) << "at its own size";
            EXPECT_EQ(getpixel(s.bitmap.get(), 620, 21), s.lay.colour.grey);
        }
        if (c.second) {
            EXPECT_EQ(getpixel(s.bitmap.get(), c.second_span.first, 70), 44) << "a tall logo reaches into the chart";
        }
    }
}

// Builds the 14-byte file header and a 40-byte info header, 54 bytes in all. header_size changes
// only the stated size, so callers append the extra bytes of a longer header themselves. Fields
// not set here, such as the file size, stay 0.
std::string bmp_header(int32_t width, int32_t height, uint16_t bits, uint32_t compression, uint32_t offset,
                       uint32_t colours = 0, uint32_t header_size = 40)
{
    unsigned char h[54] = {'B', 'M'};
    // BMP numbers are stored low byte first whatever the host's order: 1078 = 0x436 becomes 36 04
    // 00 00.
    auto put32 = [&h](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            h[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    put32(10, offset);
    put32(14, header_size);
    put32(18, static_cast<uint32_t>(width));
    // The cast keeps the bit pattern, so -8 is stored as FFFFFFF8 and reads back as -8 when taken
    // as signed.
    put32(22, static_cast<uint32_t>(height));
    h[26] = 1;
    h[28] = static_cast<unsigned char>(bits);
    h[29] = static_cast<unsigned char>(bits >> 8);
    put32(30, compression);
    put32(46, colours);
    return std::string(reinterpret_cast<char *>(h), sizeof h);
}

TEST(LogoFile, HeadersThatTheLoaderCannotBeTrustedWith)
{
    // Eight rows of 8 x 3 = 24 bytes need no padding and make 192 bytes. A height of 9 would need
    // 216, which is the "pixels past the end" case.
    const std::string pixels_8x8_24(8 * 24, '\x40');
    // 256 entries of 4 bytes; after the 54 header bytes the pixels therefore start at 1078. The
    // "palette overflow" case leaves 4096 bytes there instead, room for 1024 entries where 8 bits
    // can index only 256.
    const std::string palette(1024, '\0');
    struct {
        const char *what;
        std::string bytes;
        bool sound;
    } const cases[] = {
        {"24-bit 8x8", bmp_header(8, 8, 24, 0, 54) + pixels_8x8_24, true},
        {"8-bit 4x4 with palette", bmp_header(4, 4, 8, 0, 1078) + palette + std::string(16, '\1'), true},
        {"not a BMP", "GIF89a" + std::string(100, '\0'), false},
        {"truncated header", bmp_header(8, 8, 24, 0, 54).substr(0, 30), false},
        {"100000 x 100000", bmp_header(100000, 100000, 24, 0, 54) + pixels_8x8_24, false},
        {"negative height", bmp_header(8, -8, 24, 0, 54) + pixels_8x8_24, false},
        {"zero width", bmp_header(0, 8, 24, 0, 54) + pixels_8x8_24, false},
        {"pixels past the end", bmp_header(8, 9, 24, 0, 54) + pixels_8x8_24, false},
        {"offset past the end", bmp_header(8, 8, 24, 0, 1u << 30) + pixels_8x8_24, false},
        {"offset inside the header", bmp_header(8, 8, 24, 0, 20) + pixels_8x8_24, false},
        {"palette overflow", bmp_header(4, 4, 8, 0, 54 + 4096) + std::string(4096 + 16, '\0'), false},
        {"too many colours", bmp_header(4, 4, 8, 0, 1078, 300) + palette + std::string(16, '\1'), false},
        {"RLE8", bmp_header(4, 4, 8, 1, 1078) + palette + std::string(16, '\1'), false},
        {"7 bits", bmp_header(8, 8, 7, 0, 54) + pixels_8x8_24, false},
        {"unknown header size", bmp_header(8, 8, 24, 0, 54, 0, 64) + pixels_8x8_24, false},
        // Sound files, but the library's loader refuses these headers.
        {"V4 header", bmp_header(8, 8, 24, 0, 122, 0, 108) + std::string(68, '\0') + pixels_8x8_24, false},
        {"V5 header", bmp_header(8, 8, 24, 0, 138, 0, 124) + std::string(84, '\0') + pixels_8x8_24, false},
    };
    for (const auto &c : cases) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(c.bytes.data());
        EXPECT_EQ(bmp_header_is_sound(bytes, c.bytes.size()), c.sound) << c.what;
    }
}

TEST_F(Logos, CorruptFilesAreSkippedQuietly)
{
    // The stated size is 10,000,000,000 pixels, more than 32 bits can count, in a file of 2054
    // bytes. The second logo has a negative height, so the two files reach different refusals.
    write_file(FIRST_LOGO, bmp_header(100000, 100000, 8, 0, 1078) + std::string(2000, '\0'));
    write_file(SECOND_LOGO, bmp_header(16, -100000, 8, 0, 1078) + std::string(2000, '\0'));
    memory_screen s = make_screen(640, 480);
    clear_to_color(s.bitmap.get(), s.lay.colour.grey);
    draw_logos(s.bitmap.get(), s.lay);
    // The columns where logos of ordinary width would land must still be grey. ASSERT stops at the
    // first wrong one instead of reporting up to 80.
    for (int x = 560; x < 640; ++x)
        ASSERT_EQ(getpixel(s.bitmap.get(), x, 5), s.lay.colour.grey) << x;
}

TEST_F(Logos, TheStationsOwnPicturesAreSound)
{
    for (const char *name : {FIRST_LOGO, SECOND_LOGO}) {
        // The fixture has moved to an empty temporary directory, so the names are looked up from
        // the source directory.
        const std::string path = std::string(VANTOR_SOURCE_DIR) + "/" + name;
        EXPECT_TRUE(logo_file_is_sound(path.c_str())) << path;
    }
}

} // namespace
