/*
 * Hands out a log's whole lines batch by batch from a log_position, and keeps such a position in a
 * small text file. next_batch tries the current file through read_from and, when that yields
 * nothing, lets move_on pick the file with the next larger pair of first stamp and name. from
 * comes back at the start of the batch, not behind it: the caller moves it to batch.end itself, or
 * gets the same lines again. stamps_ spares reopening files whose first stamp is known.
 */
#include "network/log_outbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <optional>
#include <tuple>
#include <vector>

#include "sample/log_line.h"
#include "sample/stamp_text.h"
#include "sample/whole_file.h"

namespace {

constexpr char CURSOR_HEADER[] = "vantor cursor 1";
// Enough of a file's head to find its first reading behind a few separators.
constexpr std::size_t HEAD_BYTES = 4096;

// The whole text must be digits: from_chars stops at the first other character, so "12x" fails on
// end, and a number beyond 64 bits fails on error.
bool decimal(const std::string &text, std::uint64_t &value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// The first reading's stamp among the head's whole lines; "" when it holds none.
std::string first_stamp_in(std::string_view head)
{
    while (!head.empty()) {
        const std::size_t end = head.find('\n');
        // A line without its newline may be cut off by HEAD_BYTES or still being written, so it is
        // not parsed.
        if (end == std::string_view::npos)
            break;
        flux_sample sample;
        if (parse_log_line(head.substr(0, end), sample) == log_line_kind::sample) {
            char text[STAMP_TEXT_SIZE];
            return std::string(text, static_cast<std::size_t>(format_stamp(sample, text)));
        }
        head.remove_prefix(end + 1);
    }
    return "";
}

} // namespace

bool load_cursor(const std::string &path, log_position &cursor)
{
    const descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!file.is_open())
        return false;
    std::string content(8192, '\0');
    const ssize_t got = read(file.get(), content.data(), content.size());
    if (got <= 0)
        return false;
    content.resize(static_cast<std::size_t>(got));
    // The header, the offset, the first stamp and the name, a line each.
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < content.size() && lines.size() < 4;) {
        const std::size_t end = content.find('\n', at);
        if (end == std::string::npos)
            return false;
        lines.push_back(content.substr(at, end - at));
        at = end + 1;
    }
    std::uint64_t offset = 0;
    // The stamp in lines[2] may be empty, for a file whose first reading was not known yet; the
    // name may not, since an empty one means before the first file. cursor is untouched on
    // failure.
    if (lines.size() != 4 || lines[0] != CURSOR_HEADER || !decimal(lines[1], offset) || lines[3].empty())
        return false;
    cursor = {lines[3], offset, lines[2]};
    return true;
}

int save_cursor(const std::string &path, const log_position &cursor)
{
    return write_whole_file(path, std::string(CURSOR_HEADER) + "\n" + std::to_string(cursor.offset) + "\n" +
                                      cursor.first_stamp + "\n" + cursor.file + "\n");
}

// patterned_ is worked out from place_, so place_ has to stay declared before it in the class.
log_outbox::log_outbox(const std::string &log_name)
    : place_(log_place_of(log_name)), patterned_(place_.pattern.find('%') != std::string::npos)
{
}

std::string log_outbox::notice()
{
    return std::exchange(notice_, "");
}

std::string log_outbox::stamp_of(const std::string &name)
{
    if (const auto known = stamps_.find(name); known != stamps_.end())
        return known->second;
    struct stat status;
    const descriptor file = open_log_for_reading(place_, name, status);
    if (!file.is_open())
        return "";
    std::string head(HEAD_BYTES, '\0');
    const ssize_t got = pread(file.get(), head.data(), head.size(), 0);
    const std::string stamp = got > 0 ? first_stamp_in(std::string_view(head.data(), static_cast<std::size_t>(got))) : "";
    // An empty stamp is not kept, so a file without a reading is looked at again on the next call.
    if (!stamp.empty())
        stamps_[name] = stamp;
    return stamp;
}

std::uint64_t log_outbox::size_of(const std::string &name)
{
    struct stat status;
    const descriptor file = open_log_for_reading(place_, name, status);
    return file.is_open() ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// The file after from's in the order of first stamps; false when there is none yet.
bool log_outbox::move_on(log_position &from)
{
    if (!patterned_ && !from.file.empty())
        return false;
    std::optional<log_position> next;
    for (const listed_log &log : list_logs(place_)) {
        if (!patterned_ && log.name != place_.pattern)
            continue;
        const std::string stamp = stamp_of(log.name);
        if (stamp.empty() && log.size > 0 && patterned_)
            continue; // its first reading is not there yet
        // Stamps compare as text, then names: b.log from 2026-12-25 comes before a.log from
        // 2026-12-26. A key equal to from's is from's own file, so the move is strictly forward.
        const auto key = std::tie(stamp, log.name);
        if (!from.file.empty() && key <= std::tie(from.first_stamp, from.file))
            continue;
        if (!next || key < std::tie(next->first_stamp, next->file))
            next = log_position{log.name, 0, stamp};
    }
    if (!next)
        return false;
    from = *next;
    return true;
}

bool log_outbox::read_from(const log_position &from, std::size_t limit, log_batch &batch)
{
    struct stat status;
    const descriptor file = open_log_for_reading(place_, from.file, status);
    if (!file.is_open())
        return false; // gone: the next file follows
    const auto size = static_cast<std::uint64_t>(status.st_size);
    log_position start = from;
    if (size < start.offset) {
        notice_ = "the log " + from.file + " is shorter than the " + std::to_string(start.offset) +
                  " bytes published of it: publishing it again from its start";
        start.offset = 0;
    }
    if (size == start.offset)
        return false;
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(limit, size - start.offset)), '\0');
    const ssize_t got = pread(file.get(), bytes.data(), bytes.size(), static_cast<off_t>(start.offset));
    if (got <= 0)
        return false;
    bytes.resize(static_cast<std::size_t>(got));
    // With limit 10, ten bytes that hold two lines of 4 and the start of a third are cut to 8; the
    // rest is read again with the next batch. A full batch without a newline is part of a line
    // longer than limit and goes out as a piece.
    const std::size_t last_end = bytes.rfind('\n');
    if (last_end != std::string::npos)
        bytes.resize(last_end + 1);
    else if (bytes.size() < limit)
        return false; // a line still being written
    // The file may have been chosen while still empty; its stamp is needed now for move_on to find
    // the files after it.
    if (start.first_stamp.empty())
        start.first_stamp = stamp_of(start.file);
    batch.start = start;
    batch.end = start.offset + bytes.size();
    batch.bytes = std::move(bytes);
    return true;
}

bool log_outbox::next_batch(log_position &from, std::size_t limit, log_batch &batch)
{
    if (from.file.empty() && !move_on(from))
        return false;
    // A file done or gone, then the next: a few files at most in one call.
    for (int files = 0; files < 8; ++files) {
        if (read_from(from, limit, batch)) {
            from = batch.start;
            return true;
        }
        if (!move_on(from))
            return false;
    }
    // Eight files gave nothing, but from has moved past them, so the next call goes on from there.
    return false;
}
