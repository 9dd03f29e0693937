// Replays a file round and round, one reading a tick: the readings of a station log, or else the
// bytes of a recorded stream, one a reading.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "acquisition/printable.h"
#include "acquisition/source_registry.h"
#include "sample/descriptor.h"
#include "sample/log_line.h"
#include "sample/stderr_line.h"

namespace {

// A recorded day at 100 ms is under a megabyte; anything near this is not a recording.
constexpr off_t LARGEST_FILE = 64L * 1024 * 1024;

// Holds the whole recording in memory, so a tick touches no file. The vector must not be empty, as
// read() indexes it and divides by its size; load and replay_log refuse empty input before they
// build one.
class file_source : public converter_source {
public:
    // Readings of 0 to 255, at least one.
    explicit file_source(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

    int read() override
    {
        const int value = bytes_[next_];
        // Wraps after the last reading: with three readings next_ goes 0, 1, 2, 0.
        next_ = (next_ + 1) % bytes_.size();
        return value;
    }

private:
    std::vector<unsigned char> bytes_;
    std::size_t next_ = 0;
};

// Words for the refusal message; load asks only after S_ISREG has failed, so the last return
// covers whatever kind is left.
const char *not_regular(mode_t mode)
{
    if (S_ISDIR(mode))
        return "it is a directory";
    if (S_ISFIFO(mode))
        return "it is a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "it is a device";
    if (S_ISSOCK(mode))
        return "it is a socket";
    return "it is not a regular file";
}

// Fills bytes to the size the caller gave it. One read may return less than asked, so each goes on
// from filled. A file that shrank since its size was taken gives 0 too early and counts as a
// failure; bytes appended since then are not read.
bool read_whole(int fd, std::vector<unsigned char> &bytes)
{
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        // A signal interrupted the call before any data came: nothing is lost, so ask again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

// Without a newline, find gives npos and substr returns the whole text.
std::string_view first_line(std::string_view text)
{
    return text.substr(0, text.find('\n'));
}

// The first line alone decides: if the parser knows it, the whole file is replayed as a log,
// otherwise every byte is a reading.
bool is_station_log(const std::vector<unsigned char> &bytes)
{
    const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    flux_sample sample;
    return parse_log_line(first_line(text), sample) != log_line_kind::other;
}

struct log_readings {
    std::vector<unsigned char> readings;
    std::size_t other_lines = 0;
};

// The sample lines' fluxes in order; separators are no readings, other lines are counted.
log_readings readings_of_log(const std::vector<unsigned char> &bytes)
{
    log_readings found;
    std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    while (!text.empty()) {
        const std::string_view line = first_line(text);
        // The extra 1 drops the newline as well. A last line without one would overrun the text,
        // so a remaining "ab" removes 2 characters, not 3.
        text.remove_prefix(std::min(text.size(), line.size() + 1));
        flux_sample sample;
        const log_line_kind kind = parse_log_line(line, sample);
        if (kind == log_line_kind::sample)
            found.readings.push_back(static_cast<unsigned char>(sample.flux));
        else if (kind == log_line_kind::other)
            ++found.other_lines;
    }
    return found;
}

// A log of nothing but separators and other lines is refused here, which keeps file_source from
// getting an empty vector.
source_opening replay_log(const std::vector<unsigned char> &bytes, const std::string &path)
{
    log_readings log = readings_of_log(bytes);
    if (log.readings.empty())
        return refused_opening("cannot open converter file " + path + ": the station log holds no readings",
                               "name a station log with readings, or a recorded byte stream");
    // The path is escaped here because this line goes straight to stderr; in refusals it stays
    // raw, as acquire_port escapes the whole message.
    std::string said = "vantor: " + printable(path) + " is a station log: replaying its " +
                       std::to_string(log.readings.size()) + " readings in order, one a tick, from the first again " +
                       "after the last";
    if (log.other_lines == 1)
        said += "; skipped 1 line that is not a log line";
    else if (log.other_lines > 1)
        said += "; skipped " + std::to_string(log.other_lines) + " lines that are not log lines";
    write_stderr_line(said);
    return {std::make_unique<file_source>(std::move(log.readings)), "", ""};
}

// Examines the open descriptor, not the path, so the file that is checked is the one that is read.
// Kind and size are settled before the buffer is allocated, so the limit also bounds the memory
// taken.
source_opening load(int fd, const std::string &path)
{
    const std::string refused = "cannot open converter file " + path + ": ";
    const std::string way_out = "name a recorded byte stream, a regular file of up to 64 MiB";
    struct stat status;
    if (fstat(fd, &status) != 0)
        return refused_opening(refused + std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return refused_opening(refused + not_regular(status.st_mode), way_out);
    if (status.st_size == 0)
        return refused_opening(refused + "the file is empty", way_out);
    // A file of exactly 64 MiB, 67108864 bytes, is still accepted.
    if (status.st_size > LARGEST_FILE)
        return refused_opening(refused + "it is larger than 64 MiB", way_out);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(status.st_size));
    if (!read_whole(fd, bytes))
        return refused_opening(refused + "read error");
    if (is_station_log(bytes))
        return replay_log(bytes, path);
    return {std::make_unique<file_source>(std::move(bytes)), "", ""};
}

} // namespace

source_opening open_file_source(const std::string &path)
{
    if (path.empty())
        return refused_opening("cannot open converter file: no path given (VANTOR_SOURCE=file:PATH)");
    // Without O_NONBLOCK a FIFO with no writer would hold the start-up for ever.
    const descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.is_open())
        return refused_opening("cannot open converter file " + path + ": " + std::strerror(errno));
    // The contents are in memory when load returns, so the source does not need the descriptor
    // afterwards.
    return load(file.get(), path);
}
