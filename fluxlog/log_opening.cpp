#include "fluxlog/log_opening.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string directory_of(const std::string &name)
{
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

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

// A whole-file write lock: a record lock, so that the holder's process id can be asked for.
bool lock_whole_file(int fd, std::string &reason)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLK, &lock) == 0)
        return true;
    if (errno != EACCES && errno != EAGAIN)
        return true; // a file system without locks (some network shares): log as before
    struct flock holder {};
    holder.l_type = F_WRLCK;
    holder.l_whence = SEEK_SET;
    reason = "another running station logs to it";
    if (fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK && holder.l_pid > 0)
        reason += ", process " + std::to_string(holder.l_pid);
    return false;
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
    if (!lock_whole_file(fd, reason)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool lock_log_file(int fd, std::string &reason)
{
    return lock_whole_file(fd, reason);
}
