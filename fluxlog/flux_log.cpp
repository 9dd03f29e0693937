#include "fluxlog/flux_log.h"

FILE *f_log = nullptr;

int format_log_line(const flux_sample &sample, char (&buffer)[LOG_LINE_SIZE])
{
    return std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d:%02d %03d\n", sample.date.year,
                         sample.date.month, sample.date.day, sample.time.hour, sample.time.minute,
                         sample.time.second, sample.time.hundredths, static_cast<int>(sample.flux));
}

int open_log(const char *name)
{
    FILE *opened = std::fopen(name, "a");
    if (!opened)
        return 0;
    // Every line goes to the operating system as it is written: a crash or a kill loses none.
    std::setvbuf(opened, nullptr, _IOLBF, BUFSIZ);
    std::lock_guard<std::mutex> hold(history_mutex);
    f_log = opened;
    return 1;
}

int close_log()
{
    FILE *closing;
    {
        std::lock_guard<std::mutex> hold(history_mutex);
        closing = f_log;
        f_log = nullptr;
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
    std::lock_guard<std::mutex> hold(history_mutex);
    if (f_log)
        std::fputs(SEPARATOR_LINE, f_log);
}

void write_sample_line(const flux_sample &sample)
{
    char line[LOG_LINE_SIZE];
    format_log_line(sample, line);
    std::fputs(line, f_log);
}
