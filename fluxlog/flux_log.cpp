#include "fluxlog/flux_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "fluxlog/log_opening.h"
#include "sample/stderr_line.h"
#include "sample/worker.h"

namespace {

using steady = std::chrono::steady_clock;

const char *readings(long count)
{
    return count == 1 ? "reading" : "readings";
}

// What an open hands to the writer: the first file, already open and locked, and the name's pattern.
// The descriptor is closed with the target unless the writer takes it.
struct log_target {
    log_target() = default;
    log_target(const log_target &) = delete;
    log_target &operator=(const log_target &) = delete;
    ~log_target()
    {
        if (fd >= 0)
            close(fd);
    }

    int fd = -1;
    char first[PATH_MAX] = "";
    std::string pattern;
    bool per_period = false;
};

// The file the writer appends to.
struct open_file {
    int fd = -1;
    char name[PATH_MAX] = "";
};

enum class entry_kind : std::uint8_t { sample, separator, open, close };

struct log_entry {
    entry_kind kind = entry_kind::sample;
    flux_sample sample{};
    std::uint64_t sequence = 0;
    std::time_t seconds = 0; // the sample's stamp, or the moment a separator was asked for
    std::unique_ptr<log_target> target; // opens only
};

// Room beyond the samples' share, so that the observer's open, close and separator always fit.
constexpr std::size_t CONTROL_ENTRIES = 64;

// What the writer takes from the queue: an entry, none within the wait, or word to return.
enum class taken { entry, nothing, end };

// Samples and the observer's commands in the order they happened. The tick holds the lock only
// to put one entry in place.
class log_queue {
public:
    log_queue() : ring_(LOG_QUEUE_ENTRIES + CONTROL_ENTRIES) {}

    void push_sample(const flux_sample &sample, std::uint64_t sequence, std::time_t seconds)
    {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (!logging_)
                return;
            if (count_ >= LOG_QUEUE_ENTRIES) {
                dropped_.fetch_add(1, std::memory_order_relaxed);
                return;
            }
            log_entry &slot = next_slot();
            slot.kind = entry_kind::sample;
            slot.sample = sample;
            slot.sequence = sequence;
            slot.seconds = seconds;
            ++count_;
            ++queued_;
        }
        arrived_.notify_one();
    }

    // Opens and closes switch the samples' admission in the same step, so that no sample falls
    // between a close and the next open.
    bool push_command(log_entry entry)
    {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (count_ >= ring_.size())
                return false;
            if (entry.kind == entry_kind::open)
                logging_ = true;
            else if (entry.kind == entry_kind::close)
                logging_ = false;
            next_slot() = std::move(entry);
            ++count_;
            ++queued_;
        }
        arrived_.notify_one();
        return true;
    }

    // The oldest entry, waiting at most wait for one. Once the end is asked for, the writer
    // returns as soon as it has handled what was queued.
    taken pop(log_entry &out, std::chrono::milliseconds wait)
    {
        std::unique_lock<std::mutex> hold(mutex_);
        arrived_.wait_for(hold, wait, [this] { return count_ > 0 || ending_; });
        if (count_ == 0 && ending_) {
            writer_running_ = false;
            return taken::end;
        }
        if (count_ == 0)
            return taken::nothing;
        out = std::move(ring_[head_]);
        head_ = (head_ + 1) % ring_.size();
        --count_;
        return taken::entry;
    }

    // True when the caller is to start a writer: none runs yet, or the last one has returned. A
    // writer left behind by an end that could not wait goes on writing instead.
    bool writer_wanted()
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        ending_ = false;
        return !std::exchange(writer_running_, true);
    }

    void end_writer()
    {
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            ending_ = true;
        }
        arrived_.notify_one();
    }

    void handled_one()
    {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            ++handled_;
        }
        drained_.notify_all();
    }

    // The number of entries still to be handled after limit (0: all were).
    std::uint64_t wait_until_handled(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> hold(mutex_);
        const std::uint64_t target = queued_;
        drained_.wait_for(hold, limit, [this, target] { return handled_ >= target; });
        return handled_ >= target ? 0 : target - handled_;
    }

    long take_dropped() { return dropped_.exchange(0, std::memory_order_relaxed); }
    bool dropping() const { return dropped_.load(std::memory_order_relaxed) > 0; }

private:
    log_entry &next_slot() { return ring_[(head_ + count_) % ring_.size()]; }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::condition_variable drained_;
    std::vector<log_entry> ring_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::uint64_t queued_ = 0;
    std::uint64_t handled_ = 0;
    bool logging_ = false;
    bool writer_running_ = false;
    bool ending_ = false;
    // Readings that found the queue full; the writer counts them as lost when it gets to them.
    std::atomic<long> dropped_{0};
};

// The file name for this moment: the pattern's conversions filled in, or the name as given.
bool name_for(const std::string &pattern, bool per_period, const std::tm &when, char (&name)[PATH_MAX])
{
    if (!per_period) {
        const std::size_t length = pattern.copy(name, sizeof name - 1);
        name[length] = '\0';
        return true;
    }
    return std::strftime(name, sizeof name, pattern.c_str(), &when) > 0;
}

std::tm local_calendar(std::time_t seconds)
{
    std::tm local;
    localtime_r(&seconds, &local);
    return local;
}

// How often the writer looks whether its file is still the one at the log's name.
constexpr std::chrono::milliseconds CHECK_EVERY{500};

// The writer's side: the open file and its state, on the writer's thread under file_mutex.
class log_writer {
public:
    explicit log_writer(log_queue &queue) : queue_(queue) {}

    std::timed_mutex file_mutex; // held while an entry is handled; an ending takes it for good
    std::atomic<bool> failing{false};
    std::atomic<std::uint64_t> lost_in_all{0}; // since the station started

    // Why lines do not reach the file, while they do not.
    std::string failure() const
    {
        const std::lock_guard<std::mutex> hold(failure_mutex_);
        return failure_;
    }
    std::atomic<void (*)(std::uint64_t)> line_written{nullptr};

    void handle(log_entry &entry)
    {
        switch (entry.kind) {
        case entry_kind::open:
            adopt(*entry.target);
            break;
        case entry_kind::close:
            close_file();
            break;
        case entry_kind::sample:
            write_sample(entry);
            break;
        case entry_kind::separator:
            write_line(local_calendar(entry.seconds), SEPARATOR_LINE, sizeof SEPARATOR_LINE - 1, 0);
            break;
        }
    }

    // A file deleted, moved or replaced under the station would swallow every later line unseen.
    void check_file_is_still_there(steady::time_point now)
    {
        take_overflow();
        if (now - last_check_ < CHECK_EVERY || file_.fd < 0)
            return;
        last_check_ = now;
        struct stat open_file;
        struct stat at_name;
        if (fstat(file_.fd, &open_file) != 0 || !S_ISREG(open_file.st_mode))
            return;
        if (stat(file_.name, &at_name) == 0 && at_name.st_dev == open_file.st_dev &&
            at_name.st_ino == open_file.st_ino && open_file.st_nlink > 0)
            return;
        say_on_stderr("vantor: %s was removed or replaced while logging; opening it afresh", file_.name);
        close(file_.fd);
        file_.fd = -1;
        switch_to_file(local_calendar(std::time(nullptr)), 0);
    }

private:
    // Readings that found the queue full behind a stuck disk are lost like those of a failing write.
    void take_overflow()
    {
        if (!open_)
            return; // they belong to the open that is still to come
        const long lost = queue_.take_dropped();
        if (lost > 0)
            note_failure("write", file_.name, "the disk took no line for too long, and the log's queue was full",
                         lost);
    }

    void adopt(log_target &target)
    {
        pattern_ = std::move(target.pattern);
        per_period_ = target.per_period;
        open_ = true;
        unwritten_ = 0;
        set_failure("");
        failing.store(false, std::memory_order_relaxed);
        take_file(std::exchange(target.fd, -1), target.first, 0);
    }

    // Writes to fd under that name from now on. The lock is taken again: the open may have found it
    // still held by this station's previous descriptor of the same file, which is closed just before.
    bool take_file(int fd, const char (&name)[PATH_MAX], long readings_in_it)
    {
        if (file_.fd >= 0)
            close(file_.fd);
        file_.fd = fd;
        std::memcpy(file_.name, name, sizeof file_.name);
        std::string reason;
        if (lock_log_file(fd, reason))
            return true;
        close(file_.fd);
        file_.fd = -1;
        note_failure("open", file_.name, reason.c_str(), readings_in_it);
        return false;
    }

    void close_file()
    {
        if (!open_)
            return;
        take_overflow();
        if (failing.load(std::memory_order_relaxed))
            say_on_stderr("vantor: closed %s; %ld %s could not be written", file_.name, unwritten_, readings(unwritten_));
        failing.store(false, std::memory_order_relaxed);
        if (file_.fd >= 0)
            close(file_.fd);
        file_.fd = -1;
        file_.name[0] = '\0';
        open_ = false;
    }

    void write_sample(const log_entry &entry)
    {
        if (!open_)
            return;
        char line[LOG_LINE_SIZE];
        const int length = format_log_line(entry.sample, line);
        write_line(local_calendar(entry.seconds), line, static_cast<std::size_t>(length), 1);
        if (auto *listener = line_written.load(std::memory_order_relaxed))
            listener(entry.sequence);
    }

    // A sample's line goes to the file of its own period, a separator to the file of the moment
    // it was asked for; a name without conversions has one file.
    void write_line(const std::tm &when, const char *line, std::size_t length, long readings_in_it)
    {
        take_overflow();
        if (!open_ || !switch_to_file(when, readings_in_it))
            return;
        int error = 0;
        if (append_whole_line(file_.fd, line, length, error))
            note_success();
        else
            note_failure("write", file_.name, std::strerror(error), readings_in_it);
    }

    // Moves to the file that the line's moment names, or opens the name afresh. A file that cannot
    // be opened is a failing write: the old file stays open, and the next line tries again.
    bool switch_to_file(const std::tm &when, long readings_in_it)
    {
        char wanted[PATH_MAX];
        if (!name_for(pattern_, per_period_, when, wanted)) {
            note_failure("make a file name of", pattern_.c_str(), std::strerror(ENAMETOOLONG), readings_in_it);
            return false;
        }
        if (file_.fd >= 0 && std::strcmp(wanted, file_.name) == 0)
            return true;
        std::string reason;
        const int fd = open_log_file(wanted, reason);
        if (fd < 0) {
            note_failure("open", wanted, reason.c_str(), readings_in_it);
            return false;
        }
        return take_file(fd, wanted, readings_in_it);
    }

    void note_failure(const char *what, const char *name, const char *reason, long lost)
    {
        unwritten_ += lost;
        lost_in_all.fetch_add(static_cast<std::uint64_t>(lost), std::memory_order_relaxed);
        if (failing.load(std::memory_order_relaxed))
            return;
        say_on_stderr("vantor: cannot %s %s (%s); readings are not logged until it works again", what, name, reason);
        set_failure(std::string("cannot ") + what + " " + name + " (" + reason + ")");
        failing.store(true, std::memory_order_relaxed);
    }

    void set_failure(std::string why)
    {
        const std::lock_guard<std::mutex> hold(failure_mutex_);
        failure_ = std::move(why);
    }

    void note_success()
    {
        if (!failing.load(std::memory_order_relaxed))
            return;
        say_on_stderr("vantor: writing %s works again; %ld %s could not be written", file_.name, unwritten_,
            readings(unwritten_));
        set_failure("");
        failing.store(false, std::memory_order_relaxed);
        unwritten_ = 0;
    }

    log_queue &queue_;
    mutable std::mutex failure_mutex_;
    std::string failure_;
    open_file file_;
    std::string pattern_;
    bool per_period_ = false;
    bool open_ = false;
    long unwritten_ = 0;
    steady::time_point last_check_{};
};

std::tm local_now()
{
    return local_calendar(std::time(nullptr));
}

void cut_back(int fd, std::size_t written)
{
    struct stat status;
    if (written > 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_size >= static_cast<off_t>(written) && ftruncate(fd, status.st_size - static_cast<off_t>(written)) != 0) {
        // The fragment stays; the next line's failure will try again to say so.
    }
}

} // namespace

struct flux_log::parts {
    log_queue queue;
    log_writer writer{queue};
    // The owner's: whether a log is open, the name of the file it opened, and the writer's thread,
    // from the first open to the end.
    bool logging = false;
    char shown[PATH_MAX] = "";
    std::string open_failure;
    std::unique_ptr<worker> writing;

    void run_writer();
    static void start_writer(const std::shared_ptr<parts> &shared);
    void end_writer(steady::time_point deadline);
    static void write_sample_line(void *context, const flux_sample &sample, std::uint64_t sequence,
                                  std::time_t stamp_seconds);
};

void flux_log::parts::run_writer()
{
    for (;;) {
        log_entry entry;
        const taken got = queue.pop(entry, CHECK_EVERY);
        if (got == taken::end)
            return;
        {
            std::lock_guard<std::timed_mutex> hold(writer.file_mutex);
            if (got == taken::entry)
                writer.handle(entry);
            writer.check_file_is_still_there(steady::now());
        }
        if (got == taken::entry)
            queue.handled_one();
    }
}

// The thread holds its share of the parts: one left behind by an end that could not wait still
// has its queue and file when the disk answers.
void flux_log::parts::start_writer(const std::shared_ptr<parts> &shared)
{
    if (shared->queue.writer_wanted())
        shared->writing = std::make_unique<worker>([shared] { shared->run_writer(); });
}

// Its thread ends once the queue is written out, within what is left of the ending's time.
void flux_log::parts::end_writer(steady::time_point deadline)
{
    if (!writing)
        return;
    queue.end_writer();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now());
    writing->finish_within(std::max(left, std::chrono::milliseconds(0)));
}

void flux_log::parts::write_sample_line(void *context, const flux_sample &sample, std::uint64_t sequence,
                                        std::time_t stamp_seconds)
{
    static_cast<parts *>(context)->queue.push_sample(sample, sequence, stamp_seconds);
}

flux_log::flux_log() : parts_(std::make_shared<parts>()) {}

flux_log::~flux_log()
{
    close();
    parts_->queue.end_writer();
    // Waits for a writer still running; one that finish left behind is not waited for again.
    parts_->writing.reset();
}

bool flux_log::logging_on() const
{
    return parts_->logging;
}

bool flux_log::failing() const
{
    const parts &s = *parts_;
    return s.logging && (s.writer.failing.load(std::memory_order_relaxed) || s.queue.dropping());
}

std::unique_lock<std::timed_mutex> flux_log::hold_writer(std::chrono::milliseconds limit)
{
    return std::unique_lock<std::timed_mutex>(parts_->writer.file_mutex, limit);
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

int flux_log::open(const char *name)
{
    parts &s = *parts_;
    if (s.logging)
        close();
    auto target = std::make_unique<log_target>();
    target->pattern = name;
    target->per_period = std::strchr(name, '%') != nullptr;
    if (!name_for(target->pattern, target->per_period, local_now(), target->first)) {
        s.open_failure = std::string("cannot make a file name of ") + name + " (" + std::strerror(ENAMETOOLONG) + ")";
        return 0;
    }
    std::string reason;
    target->fd = open_log_file(target->first, reason);
    if (target->fd < 0) {
        s.open_failure = std::string("cannot open ") + target->first + " (" + reason + ")";
        return 0;
    }
    parts::start_writer(parts_);
    std::memcpy(s.shown, target->first, sizeof s.shown);
    log_entry opening;
    opening.kind = entry_kind::open;
    opening.target = std::move(target);
    // A refused entry closes its file as it goes.
    if (!s.queue.push_command(std::move(opening))) {
        s.open_failure = std::string("cannot open ") + s.shown + " (the log's queue is full behind a stuck disk)";
        return 0;
    }
    s.open_failure.clear();
    s.logging = true;
    return 1;
}

const std::string &flux_log::open_failure() const
{
    return parts_->open_failure;
}

std::string flux_log::trouble() const
{
    const parts &s = *parts_;
    if (!s.logging)
        return s.open_failure;
    if (!s.writer.failing.load(std::memory_order_relaxed))
        return s.queue.dropping() ? "the disk takes no line, and the log's queue is full" : "";
    return s.writer.failure();
}

std::uint64_t flux_log::lost_readings() const
{
    return parts_->writer.lost_in_all.load(std::memory_order_relaxed);
}

int flux_log::close()
{
    parts &s = *parts_;
    if (!s.logging)
        return 1;
    log_entry closing;
    closing.kind = entry_kind::close;
    // Only a queue full of commands behind a stuck disk refuses; the samples stop all the same.
    s.queue.push_command(std::move(closing));
    s.logging = false;
    return 1;
}

void flux_log::toggle(const char *name)
{
    if (logging_on()) {
        close();
        return;
    }
    if (!open(name))
        say_on_stderr("vantor: %s; logging stays off, F1 tries again", open_failure().c_str());
}

void flux_log::write_separator()
{
    if (!logging_on())
        return;
    log_entry separator;
    separator.kind = entry_kind::separator;
    separator.seconds = std::time(nullptr);
    parts_->queue.push_command(std::move(separator));
}

sample_subscriber flux_log::subscriber()
{
    return {parts_.get(), parts::write_sample_line, nullptr};
}

bool flux_log::flush(std::chrono::milliseconds limit)
{
    return parts_->queue.wait_until_handled(limit) == 0;
}

void flux_log::finish(std::chrono::milliseconds limit)
{
    const steady::time_point deadline = steady::now() + limit;
    parts &s = *parts_;
    const std::string name = s.logging ? s.shown : "";
    close();
    // The close itself is the last entry, not a line.
    const std::uint64_t left = s.queue.wait_until_handled(limit);
    if (left > 1)
        say_on_stderr("vantor: the disk did not take the last %llu lines for %s in time; they are lost",
            static_cast<unsigned long long>(left - 1), name.empty() ? "the log" : name.c_str());
    s.end_writer(deadline);
}

void flux_log::set_line_written_listener(void (*listener)(std::uint64_t sequence))
{
    parts_->writer.line_written.store(listener, std::memory_order_relaxed);
}
