#include "network/archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "network/network_settings.h"
#include "sample/stderr_line.h"

namespace {

// Open files kept between messages; more are closed at the next durable point.
constexpr std::size_t MOST_OPEN_FILES = 256;
constexpr std::time_t DAY_SECONDS = 86400;

std::string failure(const std::string &what, int error)
{
    return what + " (" + std::strerror(error) + ")";
}

// A log's lines never hold a NUL, and a file written past a gap reads as NULs there: the file is
// whole up to its first NUL, or its end.
std::uint64_t whole_from(int fd, std::uint64_t offset)
{
    std::string block(1 << 20, '\0');
    for (;;) {
        const ssize_t got = pread(fd, block.data(), block.size(), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return offset;
        const auto *nul = static_cast<const char *>(std::memchr(block.data(), '\0', static_cast<std::size_t>(got)));
        if (nul)
            return offset + static_cast<std::uint64_t>(nul - block.data());
        offset += static_cast<std::uint64_t>(got);
    }
}

std::uint64_t size_of(int fd)
{
    struct stat status;
    return fstat(fd, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// Whether the archived bytes at the file's start differ from a message's for offset 0: the
// station's file was replaced under its name (a log rotated by copying and truncating it). A byte
// not yet received (a NUL of a gap) differs from nothing; a message delivered again is the same.
bool begins_otherwise(int fd, std::string_view bytes)
{
    std::string held(std::min<std::uint64_t>(size_of(fd), bytes.size()), '\0');
    const ssize_t got = pread(fd, held.data(), held.size(), 0);
    if (got <= 0)
        return false;
    for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i)
        if (held[i] != '\0' && held[i] != bytes[i])
            return true;
    return false;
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
    // A FIFO or device planted in the folder would hang or misplace the archive: regular files only.
    constexpr int FLAGS = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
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
    struct stat status;
    if (fstat(opened.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        reason = failure("cannot archive into " + path_ + "/" + indicator + "/" + name, EINVAL) +
                 " (not a regular file)";
        return -1;
    }
    const int fd = opened.get();
    files_.emplace(key, std::move(opened));
    return fd;
}

// The archived copy of a replaced file is kept beside the new one, as NAME.1 (or the next number
// free), so that neither the old readings nor the new are mixed with the other's.
std::string archive::set_aside(const std::string &indicator, const std::string &name)
{
    std::string reason;
    const int folder = station_directory(indicator, reason);
    if (folder < 0)
        return reason;
    const auto key = std::make_pair(indicator, name);
    if (const auto open = files_.find(key); open != files_.end()) {
        touched_.erase(open->second.get());
        if (fdatasync(open->second.get()) != 0)
            return failure("cannot flush " + path_ + "/" + indicator + "/" + name, errno);
        files_.erase(open);
    }
    std::string aside;
    for (int number = 1;; ++number) {
        aside = name + "." + std::to_string(number);
        if (renameat2(folder, name.c_str(), folder, aside.c_str(), RENAME_NOREPLACE) == 0)
            break;
        if (errno != EEXIST)
            return failure("cannot set " + path_ + "/" + indicator + "/" + name + " aside", errno);
    }
    grown_folders_.insert(folder);
    if (const auto known = archived_.find(indicator); known != archived_.end()) {
        std::vector<archived_file> &files = known->second;
        files.erase(std::remove_if(files.begin(), files.end(), [&](const archived_file &f) { return f.file == name; }),
                    files.end());
    }
    say_on_stderr("vantor-collect: %s/%s was replaced at the station; the archived copy is kept as %s",
                  indicator.c_str(), name.c_str(), aside.c_str());
    return "";
}

std::string archive::place(const std::string &indicator, const std::string &name, std::uint64_t offset,
                           std::string_view bytes)
{
    std::string reason;
    int fd = file(indicator, name, reason);
    if (fd < 0)
        return reason;
    if (offset == 0 && begins_otherwise(fd, bytes)) {
        if (std::string wrong = set_aside(indicator, name); !wrong.empty())
            return wrong;
        fd = file(indicator, name, reason);
        if (fd < 0)
            return reason;
    }
    touched_.insert(fd);
    const std::uint64_t start = offset;
    const auto length = static_cast<std::uint64_t>(bytes.size());
    while (!bytes.empty()) {
        const ssize_t written = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return failure("cannot write " + path_ + "/" + indicator + "/" + name, written < 0 ? errno : ENOSPC);
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
    note_placed(indicator, name, fd, start, length);
    return "";
}

// The station's files of its last day in the archive, as a run before this one left them: the
// newest last, measured on the disk.
std::vector<archived_file> archive::files_on_disk(const std::string &indicator)
{
    std::string reason;
    const int folder = station_directory(indicator, reason);
    const std::unique_ptr<DIR, int (*)(DIR *)> entries(folder < 0 ? nullptr : fdopendir(dup(folder)), closedir);
    if (!entries)
        return {};
    std::vector<std::pair<std::time_t, std::string>> found;
    while (const dirent *entry = readdir(entries.get())) {
        struct stat status;
        if (safe_file_name(entry->d_name) && fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode))
            found.emplace_back(status.st_mtime, entry->d_name);
    }
    if (found.empty())
        return {};
    std::sort(found.begin(), found.end());
    std::vector<archived_file> files;
    for (auto at = found.size() > ARCHIVED_FILES_TOLD - 1 ? found.end() - (ARCHIVED_FILES_TOLD - 1) : found.begin();
         at != found.end(); ++at) {
        if (at->first < found.back().first - DAY_SECONDS)
            continue;
        const descriptor file(openat(folder, at->second.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (file.is_open())
            files.push_back({at->second, whole_from(file.get(), 0), size_of(file.get())});
    }
    return files;
}

// Known files move to the end of the station's list; one new to this run is measured on the disk.
void archive::note_placed(const std::string &indicator, const std::string &name, int fd, std::uint64_t offset,
                          std::uint64_t length)
{
    if (archived_.find(indicator) == archived_.end())
        archived_[indicator] = files_on_disk(indicator);
    std::vector<archived_file> &files = archived_[indicator];
    auto known = std::find_if(files.begin(), files.end(), [&](const archived_file &f) { return f.file == name; });
    archived_file placed{name, 0, 0};
    if (known != files.end()) {
        placed = *known;
        files.erase(known);
    } else {
        placed.received = size_of(fd);
        placed.whole = whole_from(fd, 0);
    }
    placed.received = std::max(placed.received, offset + length);
    if (offset <= placed.whole && offset + length > placed.whole)
        placed.whole = placed.received > offset + length ? whole_from(fd, offset + length) : offset + length;
    files.push_back(placed);
    if (files.size() > ARCHIVED_FILES_TOLD)
        files.erase(files.begin());
    changed_.insert(indicator);
}

const std::vector<archived_file> &archive::archived_files(const std::string &indicator)
{
    static const std::vector<archived_file> none;
    const auto found = archived_.find(indicator);
    if (found == archived_.end())
        return none;
    std::string reason;
    const int folder = station_directory(indicator, reason);
    for (archived_file &gapped : found->second) {
        if (gapped.received <= gapped.whole || folder < 0)
            continue;
        const descriptor file(openat(folder, gapped.file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (file.is_open())
            gapped.whole = whole_from(file.get(), gapped.whole);
    }
    return found->second;
}

std::set<std::string> archive::take_changed()
{
    return std::exchange(changed_, {});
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
