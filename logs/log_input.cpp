#include "logs/log_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "logs/calendar.h"
#include "sample/log_line.h"
#include "sample/scratch_file.h"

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

bool is_regular(int fd)
{
    struct stat status;
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

std::uint64_t size_of(int fd)
{
    struct stat status;
    return fstat(fd, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// Where a regular file's data goes on at or after `at`: past a sparse file's hole (NULs that no
// line holds, which would cost their length to read), UINT64_MAX when only a hole is left; `at`
// itself where the file system cannot tell.
std::uint64_t data_from(int fd, std::uint64_t at)
{
    const off_t data = lseek(fd, static_cast<off_t>(at), SEEK_DATA);
    if (data >= 0)
        return static_cast<std::uint64_t>(data);
    return errno == ENXIO ? UINT64_MAX : at;
}

// Hands every line of a log from `from` up to `to` (or its end) to line_to, with where it begins,
// a bounded piece at a time: a regular file is read at its places, a stream as it comes. A line
// longer than LONGEST_LINE cannot be a log line: it is handed on as an empty one (skipped and
// counted) without being kept. A last line without its line end is handed on when unended_last.
template <typename line_function>
std::string read_lines(int fd, const std::string &name, std::uint64_t from, std::uint64_t to, bool unended_last,
                       line_function line_to)
{
    const bool regular = is_regular(fd);
    // Holes are looked for only before the end the file had as its reading began: past it, a
    // last line still being written is no hole.
    const std::uint64_t holes_end = regular ? std::min(to, size_of(fd)) : 0;
    std::string buffer(LONGEST_LINE + CHUNK, '\0');
    std::size_t kept = 0;       // an unfinished line from the piece before, at the buffer's start
    std::uint64_t base = from;  // where the buffer's first byte lies in the log
    std::uint64_t next = from;  // where the next piece is read from
    bool overlong = false;
    for (;;) {
        if (const std::uint64_t data = next < holes_end ? data_from(fd, next) : next; data != next) {
            overlong = overlong || kept > 0; // the line the hole cut is no log line
            kept = 0;
            next = std::min(data, to);
            base = next;
        }
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, to - next));
        const ssize_t got = wanted == 0 ? 0
                            : regular   ? pread(fd, buffer.data() + kept, wanted, static_cast<off_t>(next))
                                        : ::read(fd, buffer.data() + kept, wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return cannot_read(name, std::strerror(errno), "check the disk it is on");
        next += static_cast<std::uint64_t>(got);
        const std::string_view text(buffer.data(), kept + static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
            line_to(overlong ? std::string_view() : text.substr(start, end - start), base + start);
            overlong = false;
        }
        const std::size_t rest = text.size() - start;
        if (got == 0) {
            if (unended_last && (overlong || rest > 0)) // a last line without its line end
                line_to(overlong ? std::string_view() : text.substr(start), base + start);
            return "";
        }
        overlong = overlong || rest > LONGEST_LINE;
        kept = overlong ? 0 : rest;
        base = overlong ? next : base + start;
        std::memmove(buffer.data(), buffer.data() + start, kept);
    }
}

std::string cannot_keep(const std::string &name, int error)
{
    return "cannot keep " + name + " in " + scratch_directory() + " to read it again (" + std::strerror(error) +
           "); set TMPDIR to a directory with room";
}

// A stream's bytes, copied into a scratch file as they come.
std::string copy_stream(int from, const std::string &name, descriptor &into)
{
    int error = 0;
    into = scratch_file(error);
    if (!into.is_open())
        return cannot_keep(name, error);
    std::string buffer(CHUNK, '\0');
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return cannot_read(name, std::strerror(errno), "check what writes it");
        if (got == 0)
            return "";
        for (std::string_view rest(buffer.data(), static_cast<std::size_t>(got)); !rest.empty();) {
            const ssize_t put = ::write(into.get(), rest.data(), rest.size());
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return cannot_keep(name, put == 0 ? EIO : errno);
            rest.remove_prefix(static_cast<std::size_t>(put));
        }
    }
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

std::string log_reader::take(descriptor file, std::string name)
{
    const std::optional<std::pair<int, int>> edges = edge_days(file.get());
    if (days_.may_forget_readings() && !is_regular(file.get())) {
        descriptor copy;
        const std::string wrong = copy_stream(file.get(), name, copy);
        if (file.get() == STDIN_FILENO)
            file.release();
        if (!wrong.empty())
            return wrong;
        file = std::move(copy);
    }
    held_.push_back(held_log{std::move(file), std::move(name), edges});
    if (edges)
        days_.expect_latest(edges->second);
    pass_over_what_cannot_hold();
    return "";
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
        const std::string wrong =
            read_lines(log.file.get(), log.name, 0, UINT64_MAX, reading_ == file_reading::finished,
                       [this](std::string_view line, std::uint64_t at) { days_.add_line(line, at); });
        days_.end_log();
        if (!wrong.empty())
            return wrong;
    }
    if (days_.keeps_readings())
        let_go_of_all();
    return "";
}

// A day's readings in a span are its sample lines there; a line of another day between them
// begins a new piece, as it did when the log was first read.
std::string log_reader::read_span(const log_span &span, int day, logged_day &into,
                                  std::vector<std::size_t> &piece_starts)
{
    const held_log &log = held_.at(span.log);
    log_line_reader lines;
    bool in_piece = false;
    return read_lines(log.file.get(), log.name, span.from, span.to, reading_ == file_reading::finished,
                      [&](std::string_view line, std::uint64_t) {
                          const parsed_line parsed = lines.parse(line);
                          if (parsed.kind != log_line_kind::sample)
                              return;
                          if (parsed.day != day) {
                              in_piece = false;
                              return;
                          }
                          if (!in_piece)
                              piece_starts.push_back(into.readings.size());
                          in_piece = true;
                          into.readings.push_back(parsed.reading);
                      });
}

std::string log_reader::read_day(int day, logged_day &into)
{
    if (days_.take_day(day, into))
        return "";
    const day_places *places = days_.places(day);
    if (!places)
        return "";
    into.readings.reserve(places->readings);
    std::vector<std::size_t> piece_starts;
    for (const log_span &span : places->spans) {
        if (const std::string wrong = read_span(span, day, into, piece_starts); !wrong.empty())
            return wrong;
    }
    if (into.readings.size() != places->readings)
        return "cannot read the readings of " + date_text(day) + " again (a log changed while it was read); run "
               "again once the logs stay as they are";
    into.events = places->events;
    if (piece_starts.size() > 1)
        order_pieces(into, piece_starts);
    return "";
}

std::string open_logs(const std::vector<std::string> &names, log_reader &reader)
{
    for (const std::string &name : names) {
        if (name == "-") {
            if (const std::string wrong = check_standard_input(); !wrong.empty())
                return wrong;
            if (const std::string wrong = reader.take(descriptor(STDIN_FILENO), "standard input"); !wrong.empty())
                return wrong;
            continue;
        }
        descriptor file;
        if (const std::string wrong = open_log(name, file); !wrong.empty())
            return wrong;
        if (const std::string wrong = reader.take(std::move(file), name); !wrong.empty())
            return wrong;
    }
    return "";
}

std::string read_logs(const std::vector<std::string> &names, day_log &days)
{
    log_reader reader(days, file_reading::finished);
    const std::string wrong = open_logs(names, reader);
    return wrong.empty() ? reader.read() : wrong;
}
