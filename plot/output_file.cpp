/*
 * Wraps a whole_file so that its error numbers become messages with a remedy, and so that a signal
 * removes the unfinished temporary file. The calls go open, write, commit; open registers the
 * temporary name in one buffer shared by the whole process, and a failure, a commit or the
 * destructor clears it.
 */
#include "plot/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

namespace {

// The temporary file of this process, removed when a signal ends it.
char interrupted_file[PATH_MAX + 1];

extern "C" void remove_and_end(int signal_number)
{
    if (interrupted_file[0] != '\0')
        unlink(interrupted_file);
    // With the default action restored, raising the signal again ends the process by that signal,
    // so its parent sees an interrupt and not a normal exit.
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void remove_on_interrupt(const std::string &temporary)
{
    if (temporary.size() >= sizeof interrupted_file)
        return;
    // The name is copied before the handlers are set, since the handler can only read a plain
    // buffer. The extra byte is the closing NUL.
    std::memcpy(interrupted_file, temporary.c_str(), temporary.size() + 1);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal_number, remove_and_end);
}

void forget_on_interrupt()
{
    // An empty name makes the handler skip the unlink; the handlers themselves stay installed.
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

} // namespace

output_file::~output_file()
{
    forget_on_interrupt();
}

std::string output_file::said(int error)
{
    if (error == 0)
        return "";
    forget_on_interrupt();
    return "cannot write " + path_ + " (" + std::strerror(error) + "); " + remedy(error);
}

std::string output_file::open(const std::string &path)
{
    path_ = path;
    struct stat status;
    // Caught here, a directory is refused before any content is made. A failing stat is no error,
    // as a new file does not exist yet.
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        return said(EISDIR);
    if (const int error = file_.open(path))
        return said(error);
    remove_on_interrupt(file_.temporary());
    return "";
}

std::string output_file::write(std::string_view bytes)
{
    return said(file_.write(bytes));
}

std::string output_file::write_whole(std::string_view bytes)
{
    const std::string wrong = write(bytes);
    return wrong.empty() ? commit() : wrong;
}

std::string output_file::commit()
{
    const int error = file_.commit();
    // Cleared only after the commit, so that a signal arriving before it still finds the name.
    forget_on_interrupt();
    return said(error);
}
