/*
 * Carries an output from a hidden temporary file to its final name: open, then write as often as
 * needed, then commit. A failed step discards the temporary file, and so does the destructor when
 * commit was not reached. Beside the object's own state there is one name for the whole process,
 * which the signal handler removes, so only one output at a time is covered against interrupts.
 */
#include "plot/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The temporary file of this process, removed when a signal ends it.
char interrupted_file[PATH_MAX + 1];

// Runs inside a signal, so it keeps to unlink, signal and raise and reads a plain array, with no
// allocation. Raising the signal again under its default action lets the parent see that the
// signal ended the program.
extern "C" void remove_and_end(int signal_number)
{
    if (interrupted_file[0] != '\0')
        unlink(interrupted_file);
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void remove_on_interrupt(const std::string &temporary)
{
    if (temporary.size() >= sizeof interrupted_file)
        return;
    std::memcpy(interrupted_file, temporary.c_str(), temporary.size() + 1);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal_number, remove_and_end);
}

void forget_on_interrupt()
{
    // The handlers stay installed; with an empty name they only end the program.
    interrupted_file[0] = '\0';
}

const char *remedy(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return "make its directory first, or choose another name with -o";
    case EACCES:
    case EPERM:
    case EROFS:
        return "choose a directory you may write in with -o";
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return "free some space on that disk and run again";
    case EISDIR:
        return "choose a file name with -o, not a directory";
    default:
        return "choose another name with -o";
    }
}

// A file for the public (a web page, a colleague): as readable as the umask allows.
mode_t shared_mode()
{
    // umask can be read only by setting it, so the second call puts it back. A mask of 022 gives
    // 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

output_file::~output_file()
{
    discard();
}

std::string output_file::failure(int error) const
{
    return "cannot write " + path_ + " (" + std::strerror(error) + "); " + remedy(error);
}

// Can be called in any state and more than once: a closed descriptor is -1 and a name no longer
// owned is empty.
void output_file::discard()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    if (!temporary_.empty())
        unlink(temporary_.c_str());
    temporary_.clear();
    forget_on_interrupt();
}

std::string output_file::open(const std::string &path)
{
    path_ = path;
    struct stat status;
    // Found out now, not at the rename after all the work. A stat that fails is no error here: the
    // output need not exist yet.
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        return failure(EISDIR);
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // "out/day.png" gives "out/.day.png.XXXXXX". It has to be the same directory, since rename
    // cannot cross file systems; mkstemp fills in the X's in place.
    std::string pattern = directory + "." + name + ".XXXXXX";
    fd_ = mkstemp(pattern.data());
    if (fd_ < 0)
        return failure(errno);
    temporary_ = pattern;
    remove_on_interrupt(temporary_);
    // mkstemp makes the file readable by its owner alone.
    if (fchmod(fd_, shared_mode()) != 0) {
        const int error = errno;
        discard();
        return failure(error);
    }
    return "";
}

std::string output_file::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0) {
            // Saved first, as the close and unlink in discard may change errno.
            const int error = errno;
            discard();
            return failure(error);
        }
        // A write may take only part of the bytes; the rest goes round again.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return "";
}

std::string output_file::write_whole(std::string_view bytes)
{
    const std::string wrong = write(bytes);
    return wrong.empty() ? commit() : wrong;
}

std::string output_file::commit()
{
    // On the disk before the rename: after a power cut the name holds the old file or the new one.
    int error = fsync(fd_) == 0 ? 0 : errno;
    if (close(fd_) != 0 && error == 0)
        error = errno;
    // Given up even when close failed, so that discard does not close the number a second time.
    fd_ = -1;
    if (error == 0 && std::rename(temporary_.c_str(), path_.c_str()) != 0)
        error = errno;
    if (error != 0) {
        discard();
        return failure(error);
    }
    // The temporary name is gone after the rename; cleared, it leaves the destructor nothing to
    // remove.
    temporary_.clear();
    forget_on_interrupt();
    return "";
}
