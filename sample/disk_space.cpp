/*
 * Measures a disk through statvfs, judges whether its free space is low, and derives from a path
 * the directory to ask about.
 */
#include "sample/disk_space.h"

#include <sys/statvfs.h>

#include <algorithm>

std::optional<disk_space> disk_space_of(const std::string &directory)
{
    struct statvfs disk;
    if (statvfs(directory.c_str(), &disk) != 0)
        return std::nullopt;
    // Widened before multiplying, so that a 32-bit block count cannot overflow.
    return disk_space{static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize,
                      static_cast<std::uint64_t>(disk.f_blocks) * disk.f_frsize};
}

bool disk_nearly_full(std::uint64_t free_bytes, std::uint64_t total_bytes)
{
    constexpr std::uint64_t FEWEST_BYTES = 100'000'000;
    // The floor decides below 10 GB: a 5 GB disk warns under 100 MB, a 1 TB disk under 10 GB.
    return free_bytes < std::max(total_bytes / 100, FEWEST_BYTES);
}

std::string directory_of(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
