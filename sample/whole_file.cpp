#include "sample/whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string_view>

namespace {

std::string directory_of(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// ".vantor.bmp-PID-N" beside "vantor.bmp": hidden, so that a copier taking *.bmp skips it.
std::string temporary_name(const std::string &path, unsigned attempt)
{
    const std::string directory = directory_of(path);
    const std::string base = path.substr(directory.size());
    return directory + "." + base + "-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
}

// The pid in the name of one of base's temporary files (".BASE-PID-N"); 0 when it is not one.
pid_t temporary_owner(std::string_view name, const std::string &base)
{
    const std::string prefix = "." + base + "-";
    if (name.substr(0, prefix.size()) != prefix)
        return 0;
    name.remove_prefix(prefix.size());
    pid_t pid = 0;
    const auto [dash, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || dash == name.data() + name.size() || *dash != '-' || pid <= 0)
        return 0;
    unsigned attempt = 0;
    const char *end = name.data() + name.size();
    const auto [stop, attempt_error] = std::from_chars(dash + 1, end, attempt);
    return attempt_error == std::errc() && stop == end && dash + 1 != end ? pid : 0;
}

// Made with the mode the user's umask gives every new file (mkstemp's is private, and reading the
// umask means setting it, for every thread at once). O_EXCL never opens through a planted link,
// and the content is written through this very descriptor.
int create_temporary(const std::string &path, std::string &name)
{
    static std::atomic<unsigned> attempts{0};
    for (int tries = 0; tries < 100; ++tries) {
        name = temporary_name(path, attempts++);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The rename on the disk too. The new file stands already: a directory that cannot be flushed
// only leaves its entry to the kernel's own time.
void flush_directory_of(const std::string &path)
{
    const std::string directory = directory_of(path);
    const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

// A device or a pipe is written into, not replaced: a rename would put a regular file where
// /dev/null or a FIFO's reader was. One named directly, and a link reaching a character device or a
// pipe (/dev/stdout); a link to a regular file is still replaced rather than followed.
bool written_in_place(const std::string &path)
{
    struct stat named;
    if (lstat(path.c_str(), &named) != 0 || S_ISREG(named.st_mode) || S_ISDIR(named.st_mode))
        return false;
    if (!S_ISLNK(named.st_mode))
        return true;
    struct stat reached;
    return stat(path.c_str(), &reached) == 0 && (S_ISCHR(reached.st_mode) || S_ISFIFO(reached.st_mode));
}

} // namespace

whole_file::~whole_file()
{
    discard(0);
}

int whole_file::discard(int error)
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    if (!temporary_.empty())
        unlink(temporary_.c_str());
    temporary_.clear();
    return error;
}

int whole_file::open(const std::string &path)
{
    discard(0);
    path_ = path;
    in_place_ = written_in_place(path);
    if (in_place_) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        return fd_ < 0 ? errno : 0;
    }
    std::string name;
    fd_ = create_temporary(path, name);
    if (fd_ < 0)
        return errno;
    temporary_ = name;
    return 0;
}

int whole_file::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t step = ::write(fd_, bytes.data(), bytes.size());
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return discard(step == 0 ? EIO : errno);
        bytes.remove_prefix(static_cast<std::size_t>(step));
    }
    return 0;
}

int whole_file::commit()
{
    if (in_place_) {
        const int error = close(fd_) == 0 ? 0 : errno;
        fd_ = -1;
        return error;
    }
    // On the disk before the rename: after a power cut the name holds the old file or the new one.
    int error = fsync(fd_) == 0 ? 0 : errno;
    if (close(fd_) != 0 && error == 0)
        error = errno;
    fd_ = -1;
    if (error == 0 && std::rename(temporary_.c_str(), path_.c_str()) != 0)
        error = errno;
    if (error != 0)
        return discard(error);
    temporary_.clear();
    flush_directory_of(path_);
    return 0;
}

int write_whole_file(const std::string &path, std::string_view bytes)
{
    whole_file file;
    if (const int error = file.open(path))
        return error;
    if (const int error = file.write(bytes))
        return error;
    return file.commit();
}

void remove_stale_temporaries(const std::string &path)
{
    const std::string directory = directory_of(path);
    const std::string base = path.substr(directory.size());
    const std::unique_ptr<DIR, int (*)(DIR *)> entries(opendir(directory.empty() ? "." : directory.c_str()), closedir);
    if (!entries)
        return;
    while (const dirent *entry = readdir(entries.get())) {
        const pid_t owner = temporary_owner(entry->d_name, base);
        if (owner != 0 && (owner == getpid() || (kill(owner, 0) != 0 && errno == ESRCH)))
            unlinkat(dirfd(entries.get()), entry->d_name, 0);
    }
}
