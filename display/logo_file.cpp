/*
 * Judges a BMP by its headers and length, without decoding its pixels. logo_file_is_sound reads
 * the whole file and passes the bytes to bmp_header_is_sound, which extracts the fields, then
 * checks the depth, the sides and the positions of palette and pixels. The order matters: the
 * length checks come before the reads they cover, and the limit on the sides keeps the later size
 * sums small.
 */
#include "display/logo_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr std::size_t file_header_size = 14;
constexpr uint32_t os2_header_size = 12;
constexpr uint32_t windows_header_size = 40;
constexpr uint32_t bi_rgb = 0;
constexpr uint32_t bi_bitfields = 3;
constexpr std::size_t bitfield_masks_size = 12;

uint32_t read_u16(const unsigned char *p)
{
    return p[0] | (p[1] << 8);
}

uint32_t read_u32(const unsigned char *p)
{
    // The top byte is widened to unsigned first, because shifting a value of 128 or more by 24
    // would not fit a signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

struct bmp_info {
    int64_t width;
    int64_t height;
    uint32_t bits;
    uint32_t compression;
    uint64_t palette_entries;
    std::size_t palette_entry_size;
};

bool read_info(const unsigned char *bytes, std::size_t length, uint32_t header_size, bmp_info &info)
{
    const unsigned char *h = bytes + file_header_size;
    if (header_size == os2_header_size) {
        // This short header has 16-bit sides, three-byte palette entries and no palette count; the
        // 0 is later taken as a full palette.
        info = {read_u16(h + 4), read_u16(h + 6), read_u16(h + 10), bi_rgb, 0, 3};
        return read_u16(h + 8) == 1;
    }
    // The caller has checked for only 26 bytes, while this header ends at byte 54.
    if (header_size != windows_header_size || length < file_header_size + windows_header_size)
        return false;
    // The sides are signed in this header; a negative height, which marks rows stored top down, is
    // refused later with the other sizes below 1.
    info.width = static_cast<int32_t>(read_u32(h + 4));
    info.height = static_cast<int32_t>(read_u32(h + 8));
    info.bits = read_u16(h + 14);
    info.compression = read_u32(h + 16);
    info.palette_entries = read_u32(h + 32);
    info.palette_entry_size = 4;
    return read_u16(h + 12) == 1;
}

bool depth_is_known(const bmp_info &info)
{
    switch (info.bits) {
    case 1:
    case 4:
    case 8:
    case 24:
        return info.compression == bi_rgb;
    case 16:
    case 32:
        return info.compression == bi_rgb || info.compression == bi_bitfields;
    default:
        return false;
    }
}

} // namespace

bool bmp_header_is_sound(const unsigned char *bytes, std::size_t length)
{
    if (length < file_header_size + os2_header_size || bytes[0] != 'B' || bytes[1] != 'M')
        return false;
    const uint64_t pixel_offset = read_u32(bytes + 10);
    const uint32_t header_size = read_u32(bytes + file_header_size);
    bmp_info info;
    if (!read_info(bytes, length, header_size, info) || !depth_is_known(info))
        return false;
    if (info.width <= 0 || info.height <= 0 || info.width > LOGO_MAX_SIDE || info.height > LOGO_MAX_SIDE)
        return false;
    if (info.bits <= 8) {
        const uint64_t full = uint64_t{1} << info.bits;
        // A count of 0 means a full table: 2, 16 or 256 entries for 1, 4 or 8 bits.
        if (info.palette_entries == 0)
            info.palette_entries = full;
        if (info.palette_entries > full)
            return false;
    } else {
        info.palette_entries = 0;
    }
    uint64_t header_end = file_header_size + header_size + info.palette_entries * info.palette_entry_size;
    if (info.compression == bi_bitfields)
        header_end += bitfield_masks_size;
    // The loader reads (pixel offset - header) / entry size palette entries into a 256-entry table.
    const uint64_t largest_offset = file_header_size + header_size + 256 * info.palette_entry_size +
                                    (info.compression == bi_bitfields ? bitfield_masks_size : 0);
    // Rows are padded to four bytes: 10 pixels at 24 bits are 240 bits, which round up to 8 words,
    // or 32 bytes.
    const uint64_t row_bytes = ((static_cast<uint64_t>(info.width) * info.bits + 31) / 32) * 4;
    const uint64_t pixel_bytes = row_bytes * static_cast<uint64_t>(info.height);
    return header_end <= length && pixel_offset >= file_header_size + header_size &&
           pixel_offset <= largest_offset &&
           pixel_offset + pixel_bytes <= length;
}

bool logo_file_is_sound(const char *path)
{
    // 80 MiB leaves room for the largest accepted picture, 4096 × 4096 at 32 bits, which takes 64
    // MiB.
    constexpr std::uintmax_t largest_logo_file = 80u << 20;
    std::error_code error;
    // With the error code, a missing file gives false instead of an exception.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > largest_logo_file)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bmp_header_is_sound(bytes.data(), bytes.size());
}
