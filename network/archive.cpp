#include "network/archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "network/network_settings.h"
#include "sample/stderr_line.h"
#include "sample/whole_file.h"

namespace {

// A file's run of bytes placed is written once it holds this much, not only at the durable point:
// a backlog's large messages are not held in memory for a whole batch.
constexpr std::size_t LONGEST_RUN = std::size_t{1} << 20;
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

// ".vantor-collect-ID.lock": hidden, never a station's folder; the id's characters that a file name
// should not hold become '_', and a long id is cut.
std::string lock_name(const std::string &client_id)
{
    constexpr std::size_t LONGEST_ID = 64;
    std::string name = ".vantor-collect-";
    for (const char c : client_id.substr(0, LONGEST_ID))
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ? c : '_';
    return name + ".lock";
}

// "PID": who holds the lock, as it wrote it; "" when it cannot be read.
std::string holder_of(int fd)
{
    char text[32] = {};
    const ssize_t got = pread(fd, text, sizeof text - 1, 0);
    std::string holder(text, got > 0 ? static_cast<std::size_t>(got) : 0);
    holder = holder.substr(0, holder.find('\n'));
    const bool digits = !holder.empty() && std::all_of(holder.begin(), holder.end(),
                                                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    return digits ? holder : "";
}

// Open files kept between messages (more are closed at the next durable point): half of what the
// process may open, so that a station each keeps its file open.
std::size_t open_files_allowed()
{
    constexpr std::size_t FEWEST = 64;
    constexpr std::size_t MOST = 16384;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return MOST;
    return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur) / 2, FEWEST, MOST);
}

} // namespace

descriptor lock_archive(int directory, const std::string &path, const std::string &client_id, std::string &refusal)
{
    const std::string name = lock_name(client_id);
    descriptor lock(openat(directory, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644));
    if (!lock.is_open()) {
        refusal = failure("cannot make the archive's lock " + path + "/" + name, errno) +
                  "; give the collector a folder it may write";
        return lock;
    }
    if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK) {
            refusal = failure("cannot lock the archive " + path + " (" + name + ")", error);
        } else {
            const std::string holder = holder_of(lock.get());
            refusal = "the archive " + path + " is written already by another vantor-collect with the client id " +
                      client_id + (holder.empty() ? "" : " (pid " + holder + ")") +
                      ": stop it first, or give this one another folder (or, for another broker, its own --client-id)";
        }
        lock.reset();
        return lock;
    }
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(lock.get(), 0) != 0 || pwrite(lock.get(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        refusal = failure("cannot write the archive's lock " + path + "/" + name, errno);
        lock.reset();
    }
    return lock;
}

bool archived_log_name(const std::string &name)
{
    return safe_file_name(name) && name != DESCRIPTION_FILE;
}

archive::archive(descriptor directory, std::string path)
    : root_(std::move(directory)), path_(std::move(path)), most_open_files_(open_files_allowed())
{
}

archive::~archive()
{
    for (open_log *log : touched_)
        write_run(*log);
}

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

archive::open_log *archive::file(const std::string &indicator, const std::string &name, std::string &reason)
{
    const auto key = std::make_pair(indicator, name);
    if (const auto known = files_.find(key); known != files_.end())
        return &known->second;
    const int folder = station_directory(indicator, reason);
    if (folder < 0)
        return nullptr;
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
        return nullptr;
    }
    struct stat status;
    if (fstat(opened.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        reason = failure("cannot archive into " + path_ + "/" + indicator + "/" + name, EINVAL) +
                 " (not a regular file)";
        return nullptr;
    }
    open_log log{std::move(opened), path_ + "/" + indicator + "/" + name, static_cast<std::uint64_t>(status.st_size),
                 0, {}};
    return &files_.emplace(key, std::move(log)).first->second;
}

std::string archive::write_run(open_log &log)
{
    std::string_view bytes = log.run;
    auto offset = log.run_start;
    while (!bytes.empty()) {
        const ssize_t written = pwrite(log.fd.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int error = written < 0 ? errno : ENOSPC;
            log.run.clear();
            return failure("cannot write " + log.shown, error);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
    log.run.clear();
    return "";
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
        touched_.erase(&open->second);
        if (std::string unwritten = write_run(open->second); !unwritten.empty())
            return unwritten;
        if (fdatasync(open->second.fd.get()) != 0)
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
    open_log *log = file(indicator, name, reason);
    if (!log)
        return reason;
    // What is read back of the file (its start, how far it is whole) is read from the disk: a run
    // that these bytes do not continue is written first, and so is the run of a file not yet
    // measured.
    const bool continues = !log->run.empty() && log->run_start + log->run.size() == offset;
    if (!log->run.empty() && (!continues || !listed(indicator, name))) {
        if (std::string unwritten = write_run(*log); !unwritten.empty())
            return unwritten;
    }
    if (offset == 0 && begins_otherwise(log->fd.get(), bytes)) {
        if (std::string wrong = set_aside(indicator, name); !wrong.empty())
            return wrong;
        log = file(indicator, name, reason);
        if (!log)
            return reason;
    }
    touched_.insert(log);
    const auto length = static_cast<std::uint64_t>(bytes.size());
    if (log->run.empty())
        log->run_start = offset;
    log->run.append(bytes);
    log->size = std::max(log->size, offset + length);
    if (!listed(indicator, name) || log->run.size() >= LONGEST_RUN) {
        if (std::string unwritten = write_run(*log); !unwritten.empty())
            return unwritten;
    }
    note_placed(indicator, name, log->fd.get(), offset, length);
    return "";
}

bool archive::listed(const std::string &indicator, const std::string &name) const
{
    const auto known = archived_.find(indicator);
    return known != archived_.end() && std::any_of(known->second.begin(), known->second.end(),
                                                   [&](const archived_file &f) { return f.file == name; });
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
        if (archived_log_name(entry->d_name) && fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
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

std::string archive::keep_description(const std::string &indicator, const std::string &text)
{
    std::string reason;
    const int folder = station_directory(indicator, reason);
    if (folder < 0)
        return reason;
    const std::string path = path_ + "/" + indicator + "/" + DESCRIPTION_FILE;
    // A FIFO or a device in its place would hang the write, or take it: regular files only (a link
    // is replaced, not followed).
    const descriptor kept(openat(folder, DESCRIPTION_FILE, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat status;
    if (kept.is_open() && (fstat(kept.get(), &status) != 0 || !S_ISREG(status.st_mode)))
        return failure("cannot write " + path, EINVAL) + " (not a regular file)";
    if (kept.is_open() && size_of(kept.get()) == text.size()) {
        std::string held(text.size(), '\0');
        if (pread(kept.get(), held.data(), held.size(), 0) == static_cast<ssize_t>(held.size()) && held == text)
            return "";
    }
    if (const int error = write_whole_file(path, text))
        return failure("cannot write " + path, error);
    return "";
}

std::uint64_t archive::held(const std::string &indicator, const std::string &name)
{
    if (const auto open = files_.find(std::make_pair(indicator, name)); open != files_.end())
        return open->second.size;
    struct stat status;
    const std::string in_folder = indicator + "/" + name;
    return fstatat(root_.get(), in_folder.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)
               ? static_cast<std::uint64_t>(status.st_size)
               : 0;
}

// The station's file taken out of its list to be put back at its end (the latest placed); one new
// to this run is measured on the disk (fd, or -1 to look it up without making it).
archived_file archive::take_from_list(const std::string &indicator, const std::string &name, int fd)
{
    if (archived_.find(indicator) == archived_.end())
        archived_[indicator] = files_on_disk(indicator);
    std::vector<archived_file> &files = archived_[indicator];
    const auto known = std::find_if(files.begin(), files.end(), [&](const archived_file &f) { return f.file == name; });
    if (known != files.end()) {
        const archived_file found = *known;
        files.erase(known);
        return found;
    }
    descriptor looked_up;
    if (fd < 0) {
        const std::string in_folder = indicator + "/" + name;
        looked_up.reset(openat(root_.get(), in_folder.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        fd = looked_up.get();
    }
    return fd < 0 ? archived_file{name, 0, 0} : archived_file{name, whole_from(fd, 0), size_of(fd)};
}

void archive::put_back(const std::string &indicator, archived_file file)
{
    std::vector<archived_file> &files = archived_[indicator];
    files.push_back(std::move(file));
    if (files.size() > ARCHIVED_FILES_TOLD)
        files.erase(files.begin());
    changed_.insert(indicator);
}

void archive::note_placed(const std::string &indicator, const std::string &name, int fd, std::uint64_t offset,
                          std::uint64_t length)
{
    archived_file placed = take_from_list(indicator, name, fd);
    placed.received = std::max(placed.received, offset + length);
    if (offset <= placed.whole && offset + length > placed.whole)
        placed.whole = placed.received > offset + length ? whole_from(fd, offset + length) : offset + length;
    put_back(indicator, std::move(placed));
}

void archive::note_refused(const std::string &indicator, const std::string &name, std::uint64_t end)
{
    archived_file refused = take_from_list(indicator, name, -1);
    refused.received = std::max(refused.received, end);
    put_back(indicator, std::move(refused));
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
    for (open_log *log : touched_) {
        std::string unwritten = write_run(*log);
        if (unwritten.empty() && fdatasync(log->fd.get()) != 0)
            unwritten = failure("cannot flush the archive in " + path_ + " to its disk", errno);
        if (reason.empty())
            reason = unwritten;
    }
    for (const int fd : grown_folders_) {
        if (fsync(fd) != 0 && reason.empty())
            reason = failure("cannot flush the archive's folders in " + path_ + " to its disk", errno);
    }
    touched_.clear();
    grown_folders_.clear();
    // What was placed may not be on the disk: the files are measured there again, and opened again.
    if (!reason.empty()) {
        files_.clear();
        archived_.clear();
    }
    if (files_.size() > most_open_files_)
        files_.clear();
    return reason;
}
