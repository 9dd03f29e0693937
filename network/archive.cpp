#include "network/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Open files kept between messages; more are closed at the next durable point.
constexpr std::size_t MOST_OPEN_FILES = 256;

std::string failure(const std::string &what, int error)
{
    return what + " (" + std::strerror(error) + ")";
}

} // namespace

archive::archive(descriptor directory, std::string path) : root_(std::move(directory)), path_(std::move(path)) {}

int archive::station_directory(const std::string &indicator, std::string &reason)
{
    if (const auto known = stations_.find(indicator); known != stations_.end())
        return known->second.get();
    if (mkdirat(root_.get(), indicator.c_str(), 0755) == 0)
        grown_folders_.insert(root_.get());
    else if (errno != EEXIST) {
        reason = failure("cannot make " + path_ + "/" + indicator, errno);
        return -1;
    }
    descriptor folder(openat(root_.get(), indicator.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.is_open()) {
        reason = failure("cannot open " + path_ + "/" + indicator, errno);
        return -1;
    }
    const int fd = folder.get();
    stations_.emplace(indicator, std::move(folder));
    return fd;
}

int archive::file(const std::string &indicator, const std::string &name, std::string &reason)
{
    const auto key = std::make_pair(indicator, name);
    if (const auto known = files_.find(key); known != files_.end())
        return known->second.get();
    const int folder = station_directory(indicator, reason);
    if (folder < 0)
        return -1;
    constexpr int FLAGS = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    descriptor opened(openat(folder, name.c_str(), FLAGS));
    if (!opened.is_open() && errno == ENOENT) {
        opened.reset(openat(folder, name.c_str(), FLAGS | O_CREAT | O_EXCL, 0644));
        if (opened.is_open())
            grown_folders_.insert(folder);
    }
    if (!opened.is_open()) {
        reason = failure("cannot open " + path_ + "/" + indicator + "/" + name, errno);
        return -1;
    }
    const int fd = opened.get();
    files_.emplace(key, std::move(opened));
    return fd;
}

std::string archive::place(const std::string &indicator, const std::string &name, std::uint64_t offset,
                           std::string_view bytes)
{
    std::string reason;
    const int fd = file(indicator, name, reason);
    if (fd < 0)
        return reason;
    touched_.insert(fd);
    while (!bytes.empty()) {
        const ssize_t written = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return failure("cannot write " + path_ + "/" + indicator + "/" + name, written < 0 ? errno : ENOSPC);
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
    return "";
}

std::string archive::make_durable()
{
    std::string reason;
    for (const int fd : touched_) {
        if (fdatasync(fd) != 0 && reason.empty())
            reason = failure("cannot flush the archive in " + path_ + " to its disk", errno);
    }
    for (const int fd : grown_folders_) {
        if (fsync(fd) != 0 && reason.empty())
            reason = failure("cannot flush the archive's folders in " + path_ + " to its disk", errno);
    }
    touched_.clear();
    grown_folders_.clear();
    if (files_.size() > MOST_OPEN_FILES)
        files_.clear();
    return reason;
}
