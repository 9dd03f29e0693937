/*
 * Changes the surroundings of a test and puts them back: a temporary directory, another working
 * directory, a limit on file size, a small tmpfs. Each constructor makes the change and its
 * destructor undoes it, so the change lasts as long as the object. Working directory, size limit
 * and signal handler belong to the whole process, so nested objects of one kind have to end in
 * reverse order.
 */
#include "file_fixture.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

temp_dir::temp_dir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vantor-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
}

temp_dir::~temp_dir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

working_dir::working_dir(const std::string &path) : previous_(std::filesystem::current_path().string())
{
    std::filesystem::current_path(path);
}

working_dir::~working_dir()
{
    std::filesystem::current_path(previous_);
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::string &path, const std::string &content)
{
    std::ofstream(path, std::ios::binary) << content;
}

file_size_limit::file_size_limit(rlim_t bytes)
{
    getrlimit(RLIMIT_FSIZE, &saved_);
    // Ignored before the limit falls: by default SIGXFSZ ends the process, but now a write past
    // the limit fails with EFBIG.
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // The hard limit stays as it was, so the destructor can raise the soft one again without
    // privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

file_size_limit::~file_size_limit()
{
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
}

small_disk::small_disk(std::size_t bytes)
{
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        why_not_ = std::string("no tmpfs of its own can be mounted here (") + std::strerror(errno) +
                   "); a full disk needs root";
}

small_disk::~small_disk()
{
    if (mounted())
        umount2(dir_.path().c_str(), MNT_DETACH);
}

bool small_disk::fill_leaving(const std::string &name, std::size_t free_bytes) const
{
    const int fd = open(file(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::vector<char> block(4096, 'x');
    off_t size = 0;
    for (ssize_t written; (written = ::write(fd, block.data(), block.size())) > 0;)
        size += written;
    const auto room = static_cast<off_t>(free_bytes);
    // The file is cut back only if the loop ended on a full disk; the bytes given up are the room
    // left.
    const bool left = errno == ENOSPC && size > room && ftruncate(fd, size - room) == 0;
    return close(fd) == 0 && left;
}
