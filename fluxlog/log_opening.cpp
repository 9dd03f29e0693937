#include "fluxlog/log_opening.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

#include "sample/disk_space.h"

namespace {

// The kernel's rule for sticky world-writable directories, applied in every directory: a link is
// followed when it is our own or belongs to the directory's owner, so nobody else can point the
// log at a file of ours.
bool may_follow(const char *name, const struct stat &link)
{
    if (link.st_uid == geteuid())
        return true;
    struct stat directory;
    return stat(directory_of(name).c_str(), &directory) == 0 && directory.st_uid == link.st_uid;
}

// The whole file, however long it grows; l_pid stays 0, as an open file description lock needs.
struct flock whole_file_write_lock()
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return lock;
}

using directory_listing = std::unique_ptr<DIR, int (*)(DIR *)>;

bool is_number(const char *name)
{
    if (*name == '\0')
        return false;
    for (; *name != '\0'; ++name)
        if (*name < '0' || *name > '9')
            return false;
    return true;
}

bool lists_open_file_lock(const std::string &fdinfo)
{
    std::ifstream info(fdinfo);
    for (std::string line; std::getline(info, line);)
        if (line.compare(0, 5, "lock:") == 0 && line.find(" OFDLCK ") != std::string::npos)
            return true;
    return false;
}

// Whether one of the process's descriptors of the file holds a lock on it ("self" or a number).
bool holds_lock_on(const std::string &process, const struct stat &file)
{
    const std::string descriptors = "/proc/" + process + "/fd/";
    const directory_listing listing(opendir(descriptors.c_str()), closedir);
    if (!listing)
        return false;
    while (const dirent *entry = readdir(listing.get())) {
        struct stat target;
        if (is_number(entry->d_name) && stat((descriptors + entry->d_name).c_str(), &target) == 0 &&
            target.st_dev == file.st_dev && target.st_ino == file.st_ino &&
            lists_open_file_lock("/proc/" + process + "/fdinfo/" + entry->d_name))
            return true;
    }
    return false;
}

// The kernel names no process for an open file description lock (F_OFD_GETLK and /proc/locks give
// -1), but lists the lock under the holder's descriptor in /proc/PID/fdinfo. 0 when no process
// we may look into holds it (another user's, say).
pid_t process_holding_lock(const struct stat &file)
{
    const directory_listing processes(opendir("/proc"), closedir);
    if (!processes)
        return 0;
    while (const dirent *entry = readdir(processes.get()))
        if (is_number(entry->d_name) && holds_lock_on(entry->d_name, file))
            return static_cast<pid_t>(std::stol(entry->d_name));
    return 0;
}

enum class lock_outcome { taken, held_here, held_elsewhere };

// The reason a lock is refused: the holder's process, where it can be seen.
std::string held_by(const struct flock &holder, const struct stat &file)
{
    // An older station's record lock names its process; an open file description lock does not.
    const pid_t process = holder.l_pid > 0 ? holder.l_pid : process_holding_lock(file);
    std::string reason = "another running station logs to it";
    if (process > 0)
        reason += ", process " + std::to_string(process);
    return reason;
}

// The lock of an open file description, not of the process: closing another descriptor of the
// same file (the web view reads the logs) does not give it up, and it goes with the last
// descriptor of this open alone. It conflicts with the record locks of older stations too.
lock_outcome lock_whole_file(int fd, std::string &reason)
{
    struct stat file;
    // Again when the holder lets go between the attempt and the look at who holds it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct flock lock = whole_file_write_lock();
        if (fcntl(fd, F_OFD_SETLK, &lock) == 0)
            return lock_outcome::taken;
        if (errno != EACCES && errno != EAGAIN)
            return lock_outcome::taken; // a file system without locks (some network shares): log as before
        if (fstat(fd, &file) != 0)
            break;
        if (holds_lock_on("self", file))
            return lock_outcome::held_here;
        struct flock holder = whole_file_write_lock();
        if (fcntl(fd, F_OFD_GETLK, &holder) != 0 || holder.l_type != F_UNLCK) {
            reason = held_by(holder, file);
            return lock_outcome::held_elsewhere;
        }
    }
    reason = "another running station logs to it";
    return lock_outcome::held_elsewhere;
}

} // namespace

int open_log_file(const char *name, std::string &reason)
{
    // Non-blocking, so that a FIFO without a reader fails at once instead of holding the caller.
    int flags = O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    struct stat link;
    if (lstat(name, &link) == 0 && S_ISLNK(link.st_mode)) {
        if (!may_follow(name, link)) {
            reason = "a symbolic link of another user, not followed";
            return -1;
        }
    } else {
        flags |= O_NOFOLLOW; // a link planted between the look and the open is refused too
    }
    const int fd = open(name, flags, 0666);
    if (fd < 0) {
        reason = errno == ELOOP ? "a symbolic link, not followed" : std::strerror(errno);
        return -1;
    }
    if (lock_whole_file(fd, reason) == lock_outcome::held_elsewhere) {
        close(fd);
        return -1;
    }
    return fd;
}

bool lock_log_file(int fd, std::string &reason)
{
    return lock_whole_file(fd, reason) != lock_outcome::held_elsewhere;
}
