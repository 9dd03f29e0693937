#include "fluxlog/flux_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

FILE *f_log = nullptr;
std::mutex log_mutex;
std::atomic<bool> log_failing{false};

namespace {

// Kept with the open log, under log_mutex.
std::string log_name;
long unwritten_readings = 0;

// One line to standard error in one write, formatted on the stack: the tick calls it.
__attribute__((format(printf, 1, 2))) void say(const char *format, ...)
{
    char line[1024];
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

// Under log_mutex: writes the line and keeps the failing state and its messages.
void write_line(const char *line, std::size_t length, bool reading)
{
    int error = 0;
    if (append_whole_line(fileno(f_log), line, length, error)) {
        if (log_failing.load(std::memory_order_relaxed)) {
            say("vantor: writing %s works again; %ld %s could not be written\n", log_name.c_str(),
                unwritten_readings, readings(unwritten_readings));
            log_failing.store(false, std::memory_order_relaxed);
            unwritten_readings = 0;
        }
        return;
    }
    if (reading)
        ++unwritten_readings;
    if (!log_failing.load(std::memory_order_relaxed)) {
        say("vantor: cannot write %s (%s); readings are not logged until it works again\n", log_name.c_str(),
            std::strerror(error));
        log_failing.store(true, std::memory_order_relaxed);
    }
}

} // namespace

int format_log_line(const flux_sample &sample, char (&buffer)[LOG_LINE_SIZE])
{
    return std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d:%02d %03d\n", sample.date.year,
                         sample.date.month, sample.date.day, sample.time.hour, sample.time.minute,
                         sample.time.second, sample.time.hundredths, static_cast<int>(sample.flux));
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
    // Non-blocking, so that a FIFO without a reader fails at once instead of holding the loop.
    const int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return 0;
    FILE *opened = fdopen(fd, "a");
    if (!opened) {
        close(fd);
        return 0;
    }
    std::lock_guard<std::mutex> hold(log_mutex);
    log_name = name;
    unwritten_readings = 0;
    log_failing.store(false, std::memory_order_relaxed);
    f_log = opened;
    return 1;
}

int close_log()
{
    FILE *closing;
    {
        std::lock_guard<std::mutex> hold(log_mutex);
        closing = f_log;
        f_log = nullptr;
        if (log_failing.load(std::memory_order_relaxed))
            say("vantor: closed %s; %ld %s could not be written\n", log_name.c_str(), unwritten_readings,
                readings(unwritten_readings));
        log_failing.store(false, std::memory_order_relaxed);
    }
    if (closing)
        std::fclose(closing);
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
        write_line(SEPARATOR_LINE, sizeof SEPARATOR_LINE - 1, false);
}

void write_sample_line(const flux_sample &sample)
{
    std::lock_guard<std::mutex> hold(log_mutex);
    if (!f_log)
        return;
    char line[LOG_LINE_SIZE];
    const int length = format_log_line(sample, line);
    write_line(line, static_cast<std::size_t>(length), true);
}
