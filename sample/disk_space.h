// The free space of the disk that holds the logs, as the alerts and the web view watch it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct disk_space {
    std::uint64_t free_bytes;  // what an unprivileged writer may still use
    std::uint64_t total_bytes;
};

// The disk of the directory; none when it cannot be asked. statvfs can wait on a stuck disk: never
// on the tick's or the main thread.
std::optional<disk_space> disk_space_of(const std::string &directory);

// Whether free space this low on a disk of this size is worth a warning: below 1 % or 100 MB,
// whichever is larger.
bool disk_nearly_full(std::uint64_t free_bytes, std::uint64_t total_bytes);

// The directory of a path: "." for a bare name.
std::string directory_of(const std::string &path);
