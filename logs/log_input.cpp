#include "logs/log_input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "logs/calendar.h"
#include "sample/log_line.h"

namespace {

constexpr std::size_t CHUNK = 1 << 20;
// How far from either end a log's first or last sample line is looked for.
constexpr std::size_t PEEK = 64 * 1024;

std::string cannot_read(const std::string &name, const char *reason, const char *remedy)
{
    return "cannot read " + name + " (" + reason + "); " + remedy;
}

const char *kind_of(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

// Standard input may be a file, a pipe or a terminal; a device such as /dev/zero never ends.
bool readable_standard_input(mode_t mode)
{
    return S_ISREG(mode) || S_ISFIFO(mode) || S_ISSOCK(mode) || isatty(STDIN_FILENO);
}

std::string check_standard_input()
{
    struct stat status;
    if (fstat(STDIN_FILENO, &status) != 0)
        return cannot_read("standard input", std::strerror(errno), "give the log's name instead of -");
    if (!readable_standard_input(status.st_mode))
        return cannot_read("standard input", kind_of(status.st_mode), "give a log file or a pipe");
    return "";
}

std::string open_log(const std::string &name, descriptor &file)
{
    // Not blocking: opening a FIFO would wait for a writer. Its type is refused just after.
    file = descriptor(open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    if (file.get() < 0 || fstat(file.get(), &status) != 0)
        return cannot_read(name, std::strerror(errno), "give the path of a station log");
    if (!S_ISREG(status.st_mode))
        return cannot_read(name, kind_of(status.st_mode), "give a log file, or - with the data on standard input");
    return "";
}

// The day of the first (or last) sample line in text, a piece of a log.
std::optional<int> edge_day(std::string_view text, bool last)
{
    std::optional<int> found;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        flux_sample sample;
        if (parse_log_line(text.substr(start, end - start), sample) == log_line_kind::sample) {
            found = day_of(sample);
            if (!last)
                return found;
        }
        start = end + 1;
    }
    return found;
}

bool read_at(int fd, std::string &into, std::size_t size, off_t at)
{
    into.resize(size);
    const ssize_t got = pread(fd, into.data(), size, at);
    if (got < 0)
        return false;
    into.resize(static_cast<std::size_t>(got));
    return true;
}

// The days of a log's first and last sample lines, from its two ends; nothing for a stream, or
// when either end holds none (the log is then read through).
std::optional<std::pair<int, int>> edge_days(int fd)
{
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    const auto size = static_cast<std::size_t>(status.st_size);
    std::string head, tail;
    const std::size_t tail_size = std::min(size, PEEK);
    if (!read_at(fd, head, std::min(size, PEEK), 0) ||
        !read_at(fd, tail, tail_size, static_cast<off_t>(size - tail_size)))
        return std::nullopt;
    // The tail's first line may be cut: only whole lines after its first line end count.
    const std::size_t first_end = tail_size < size ? tail.find('\n') : std::string::npos;
    const std::string_view whole_tail =
        first_end == std::string::npos ? std::string_view(tail) : std::string_view(tail).substr(first_end + 1);
    const std::optional<int> first = edge_day(head, false);
    const std::optional<int> last = edge_day(whole_tail, true);
    if (!first || !last)
        return std::nullopt;
    return std::make_pair(*first, *last);
}

// The lines of text, each without its line end (a last one without one too), to line_to.
template <typename line_function> void for_each_line(std::string_view text, line_function line_to)
{
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1)
        line_to(text.substr(start, end - start));
    if (start < text.size())
        line_to(text.substr(start));
}

// A regular file's bytes, mapped rather than copied; nothing for a stream, an empty file or a
// file system that cannot map.
class mapped_log {
public:
    explicit mapped_log(int fd)
    {
        struct stat status;
        // A sparse file is copied instead, its holes passed over: mapped, they would be read as NULs.
        if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0 ||
            static_cast<std::uint64_t>(status.st_blocks) * 512 < static_cast<std::uint64_t>(status.st_size))
            return;
        size_ = static_cast<std::size_t>(status.st_size);
        void *at = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        bytes_ = at == MAP_FAILED ? nullptr : static_cast<const char *>(at);
    }
    mapped_log(const mapped_log &) = delete;
    mapped_log &operator=(const mapped_log &) = delete;
    ~mapped_log()
    {
        if (bytes_)
            munmap(const_cast<char *>(bytes_), size_);
    }

    bool mapped() const { return bytes_ != nullptr; }
    std::string_view text() const { return {bytes_, size_}; }

private:
    const char *bytes_ = nullptr;
    std::size_t size_ = 0;
};

// Moves a file's offset past a hole of a sparse file (NULs that no line holds, which would cost their
// length to read); true when there was one. A stream, or a file system that cannot tell, has none.
bool passed_a_hole(int fd)
{
    const off_t here = lseek(fd, 0, SEEK_CUR);
    const off_t data = here < 0 ? here : lseek(fd, here, SEEK_DATA);
    if (data < 0 && errno == ENXIO)
        return lseek(fd, 0, SEEK_END) > here;
    return data > here;
}

// Hands every line of a stream to the days. A line longer than LONGEST_LINE cannot be a log line:
// it is handed on as an empty one (skipped and counted) without being kept. A last line without
// its line end is taken unless it may be one the station is still writing (unended_last: false).
std::string read_stream(int fd, const std::string &name, day_log &days, bool unended_last = true)
{
    std::string buffer(LONGEST_LINE + CHUNK, '\0');
    std::size_t kept = 0; // an unfinished line from the chunk before, at the buffer's start
    bool overlong = false;
    for (;;) {
        if (passed_a_hole(fd)) {
            overlong = overlong || kept > 0; // the line the hole cut is no log line
            kept = 0;
        }
        const ssize_t got = read(fd, buffer.data() + kept, CHUNK);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return cannot_read(name, std::strerror(errno), "check the disk it is on");
        const std::string_view text(buffer.data(), kept + static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
            days.add_line(overlong ? std::string_view() : text.substr(start, end - start));
            overlong = false;
        }
        const std::size_t rest = text.size() - start;
        if (got == 0) {
            if (unended_last && (overlong || rest > 0)) // a last line without its line end
                days.add_line(overlong ? std::string_view() : text.substr(start));
            return "";
        }
        overlong = overlong || rest > LONGEST_LINE;
        kept = overlong ? 0 : rest;
        std::memmove(buffer.data(), buffer.data() + start, kept);
    }
}

// A mapped file's lines are taken whole: one longer than LONGEST_LINE is no log line either way.
std::string read_lines(int fd, const std::string &name, day_log &days, file_reading reading)
{
    // The station reads its own logs as they are written: a line seen half written is left for
    // the next look, never read as a shorter number.
    if (reading == file_reading::copied)
        return read_stream(fd, name, days, false);
    const mapped_log file(fd);
    if (!file.mapped())
        return read_stream(fd, name, days);
    for_each_line(file.text(), [&](std::string_view line) { days.add_line(line); });
    return "";
}

} // namespace

struct log_reader::held_log {
    descriptor file;
    std::string name;
    std::optional<std::pair<int, int>> edges; // the days of its first and last sample lines
};

log_reader::log_reader(day_log &days, file_reading reading) : days_(days), reading_(reading) {}

log_reader::~log_reader()
{
    let_go_of_all();
}

void log_reader::take(descriptor file, std::string name)
{
    const std::optional<std::pair<int, int>> edges = edge_days(file.get());
    held_.push_back(held_log{std::move(file), std::move(name), edges});
    if (edges)
        days_.expect_latest(edges->second);
    pass_over_what_cannot_hold();
}

// Standard input stays the program's: handed back by release(), never closed.
void log_reader::let_go(held_log &log)
{
    if (log.file.get() == STDIN_FILENO)
        log.file.release();
}

void log_reader::let_go_of_all()
{
    for (held_log &log : held_)
        let_go(log);
    held_.clear();
}

// A later log may move an open range on past the logs held before it.
void log_reader::pass_over_what_cannot_hold()
{
    std::vector<held_log> kept;
    for (held_log &log : held_) {
        if (log.edges && !days_.may_hold(log.edges->first, log.edges->second))
            let_go(log);
        else
            kept.push_back(std::move(log));
    }
    held_.swap(kept);
}

std::string log_reader::read()
{
    for (const held_log &log : held_) {
        struct stat status;
        const bool regular = fstat(log.file.get(), &status) == 0 && S_ISREG(status.st_mode);
        days_.begin_log(regular ? static_cast<std::size_t>(status.st_size) : 0);
        const std::string wrong = read_lines(log.file.get(), log.name, days_, reading_);
        days_.end_log();
        if (!wrong.empty())
            return wrong;
    }
    let_go_of_all();
    return "";
}

std::string read_logs(const std::vector<std::string> &names, day_log &days)
{
    log_reader reader(days, file_reading::mapped);
    for (const std::string &name : names) {
        if (name == "-") {
            if (const std::string wrong = check_standard_input(); !wrong.empty())
                return wrong;
            reader.take(descriptor(STDIN_FILENO), "standard input");
            continue;
        }
        descriptor file;
        if (const std::string wrong = open_log(name, file); !wrong.empty())
            return wrong;
        reader.take(std::move(file), name);
    }
    return reader.read();
}
