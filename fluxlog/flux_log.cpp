#include "fluxlog/flux_log.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "acquisition/stamp_text.h"

log_file *f_log = nullptr;

namespace {

std::mutex log_mutex;
// Raised and lowered by whoever writes under log_mutex; read by the screen without it.
std::atomic<bool> failing{false};

// The open log and what belongs with it, under log_mutex. Nothing here is allocated by the tick.
log_file the_log;
std::string log_pattern;
bool log_per_period = false;
long unwritten_readings = 0;

// One line to standard error in one write, formatted on the stack: the tick calls it.
__attribute__((format(printf, 1, 2))) void say(const char *format, ...)
{
    char line[PATH_MAX + 256];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length > 0 && ::write(STDERR_FILENO, line, std::min(static_cast<std::size_t>(length), sizeof line - 1)) < 0) {
        // Nowhere left to say it.
    }
}

const char *readings(long count)
{
    return count == 1 ? "reading" : "readings";
}

void cut_back(int fd, std::size_t written)
{
    struct stat status;
    if (written > 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_size >= static_cast<off_t>(written) && ftruncate(fd, status.st_size - static_cast<off_t>(written)) != 0) {
        // The fragment stays; the next line's failure will try again to say so.
    }
}

// Non-blocking, so that a FIFO without a reader fails at once instead of holding the caller.
int open_for_appending(const char *name)
{
    return open(name, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
}

void note_failure(int error, const char *what, const char *name, bool reading)
{
    if (reading)
        ++unwritten_readings;
    if (failing.load(std::memory_order_relaxed))
        return;
    say("vantor: cannot %s %s (%s); readings are not logged until it works again\n", what, name,
        std::strerror(error));
    failing.store(true, std::memory_order_relaxed);
}

void note_success()
{
    if (!failing.load(std::memory_order_relaxed))
        return;
    say("vantor: writing %s works again; %ld %s could not be written\n", the_log.name, unwritten_readings,
        readings(unwritten_readings));
    failing.store(false, std::memory_order_relaxed);
    unwritten_readings = 0;
}

// The file name for this moment: the pattern's conversions filled in, or the name as given.
bool name_for(const std::tm &when, char (&name)[PATH_MAX])
{
    if (!log_per_period) {
        const std::size_t length = log_pattern.copy(name, sizeof name - 1);
        name[length] = '\0';
        return true;
    }
    return std::strftime(name, sizeof name, log_pattern.c_str(), &when) > 0;
}

// Under log_mutex: moves to the file of the line's own period. A file that cannot be opened is
// a failing write; the old file stays open, and the next line tries again.
bool switch_to_period(const std::tm &when, bool reading)
{
    char wanted[PATH_MAX];
    if (!name_for(when, wanted)) {
        note_failure(ENAMETOOLONG, "make a file name of", log_pattern.c_str(), reading);
        return false;
    }
    if (std::strcmp(wanted, the_log.name) == 0)
        return true;
    const int fd = open_for_appending(wanted);
    if (fd < 0) {
        note_failure(errno, "open", wanted, reading);
        return false;
    }
    if (the_log.fd >= 0)
        close(the_log.fd);
    the_log.fd = fd;
    std::memcpy(the_log.name, wanted, sizeof wanted);
    return true;
}

std::tm local_now()
{
    const std::time_t now = std::time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
    return local;
}

// The calendar of the sample's own local date and time, with the weekday and the day of the year.
std::tm sample_calendar(const flux_sample &sample)
{
    std::tm when{};
    when.tm_year = sample.date.year - 1900;
    when.tm_mon = sample.date.month - 1;
    when.tm_mday = sample.date.day;
    when.tm_hour = sample.time.hour;
    when.tm_min = sample.time.minute;
    when.tm_sec = sample.time.second;
    std::tm normalised = when;
    timegm(&normalised); // only fills the weekday and the day of the year: no time zone involved
    when.tm_wday = normalised.tm_wday;
    when.tm_yday = normalised.tm_yday;
    return when;
}

// Under log_mutex, with logging on. A sample's line goes to the file of its own period, a
// separator (no sample) to the file of the moment; a name without conversions has one file.
void write_line(const flux_sample *sample, const char *line, std::size_t length)
{
    const bool reading = sample != nullptr;
    if (log_per_period && !switch_to_period(reading ? sample_calendar(*sample) : local_now(), reading))
        return;
    int error = 0;
    if (append_whole_line(the_log.fd, line, length, error))
        note_success();
    else
        note_failure(error, "write", the_log.name, reading);
}

} // namespace

bool log_failing()
{
    return failing.load(std::memory_order_relaxed);
}

bool hold_log_for_ending()
{
    for (int tries = 0; tries < 100; ++tries) {
        if (log_mutex.try_lock())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int format_log_line(const flux_sample &sample, char (&buffer)[LOG_LINE_SIZE])
{
    char stamp[STAMP_TEXT_SIZE];
    format_stamp(sample, stamp);
    return std::snprintf(buffer, sizeof buffer, "%s %03d\n", stamp, static_cast<int>(sample.flux));
}

bool append_whole_line(int fd, const char *line, std::size_t length, int &error)
{
    std::size_t written = 0;
    while (written < length) {
        const ssize_t step = ::write(fd, line + written, length - written);
        if (step > 0) {
            written += static_cast<std::size_t>(step);
            continue;
        }
        if (step < 0 && errno == EINTR)
            continue;
        error = step < 0 ? errno : EIO;
        cut_back(fd, written);
        return false;
    }
    return true;
}

int open_log(const char *name)
{
    std::lock_guard<std::mutex> hold(log_mutex);
    log_pattern = name;
    log_per_period = std::strchr(name, '%') != nullptr;
    char first[PATH_MAX];
    if (!name_for(local_now(), first))
        return 0;
    const int fd = open_for_appending(first);
    if (fd < 0)
        return 0;
    the_log.fd = fd;
    std::memcpy(the_log.name, first, sizeof first);
    unwritten_readings = 0;
    failing.store(false, std::memory_order_relaxed);
    f_log = &the_log;
    return 1;
}

int close_log()
{
    std::lock_guard<std::mutex> hold(log_mutex);
    if (!f_log)
        return 1;
    if (failing.load(std::memory_order_relaxed))
        say("vantor: closed %s; %ld %s could not be written\n", the_log.name, unwritten_readings,
            readings(unwritten_readings));
    failing.store(false, std::memory_order_relaxed);
    close(the_log.fd);
    the_log.fd = -1;
    the_log.name[0] = '\0';
    f_log = nullptr;
    return 1;
}

void toggle_log(const char *name)
{
    if (!f_log)
        open_log(name);
    else
        close_log();
}

void write_separator()
{
    std::lock_guard<std::mutex> hold(log_mutex);
    if (f_log)
        write_line(nullptr, SEPARATOR_LINE, sizeof SEPARATOR_LINE - 1);
}

void write_sample_line(const flux_sample &sample)
{
    std::lock_guard<std::mutex> hold(log_mutex);
    if (!f_log)
        return;
    char line[LOG_LINE_SIZE];
    const int length = format_log_line(sample, line);
    write_line(&sample, line, static_cast<std::size_t>(length));
}
