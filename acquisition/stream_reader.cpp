/*
 * Turns a board's bytes into published readings and into messages about the stream. Bytes are
 * parsed into a chunk, which goes to the account with the time until which it counts. While the
 * kind is undecided both parsers read the same bytes, and only the chosen one's result is
 * published. Clock checks raise the silence, garble and ignored-line messages. Repeated numbers
 * above the full scale stop the reader, while a lost connection only clears what was half read.
 * One mutex guards the texts and counts handed out by the const getters.
 */
#include "acquisition/stream_reader.h"

#include <ctime>

#include "acquisition/printable.h"

namespace {

// Three such lines within this window pause the board.
constexpr std::chrono::seconds RANGE_WINDOW{60};
// This many bytes with no reading in them, for longer than a reading is held, and a text board
// sends something that is not its lines: most likely at another speed than the line is set to.
constexpr std::size_t GARBLED_BYTES = 64;
// The speeds boards are most often set to.
constexpr const char *COMMON_SPEEDS[] = {"9600", "115200"};
// Converters that boards carry, by their bits.
constexpr int CONVERTER_BITS[] = {10, 12, 16};

std::string counted_lines(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " line" : " lines");
}

std::string quoted(const std::string &line)
{
    return "\"" + printable(line) + "\"";
}

// The bits of a full scale of all ones (255: 8), else 0.
int bits_of(int full_scale)
{
    // 1023 gives 10, since (1 << 10) - 1 is 1023; 1000 gives 0, because no whole number of bits
    // ends there.
    for (int bits = 1; bits <= 16; ++bits) {
        if (full_scale == (1 << bits) - 1)
            return bits;
    }
    return 0;
}

} // namespace

// The steady clock measures intervals and the wall clock is for messages only, so setting the
// system time cannot trigger or delay a timeout.
moment moment::now()
{
    return {std::chrono::steady_clock::now(), std::chrono::system_clock::now()};
}

stream_reader::stream_reader(std::string name, std::string setting, const stream_options &options,
                             stream_timing timing, stream_reporter report, const moment &opened)
    : name_(std::move(name)), setting_(std::move(setting)), options_(options), timing_(timing),
      report_(std::move(report)), account_(options.mean, options.full_scale), kind_(options.kind),
      text_{stream_parser(true, options), {}, {}, {}}, raw_{stream_parser(false, options), {}, {}, {}},
      opened_(opened)
{
    note_kind();
}

// Keeps a copy of the kind as text under the mutex, for lines(). It must be called after each
// change of kind_, or lines() goes on returning the old word; undecided is the empty string.
void stream_reader::note_kind()
{
    const std::lock_guard<std::mutex> hold(reason_mutex_);
    kind_seen_ = kind_ == stream_kind::text ? "text" : kind_ == stream_kind::raw ? "raw" : "";
}

void stream_reader::take_bytes(const unsigned char *bytes, std::size_t count, const moment &arrived)
{
    if (stopped_)
        return;
    // Compared after publishing to learn whether this arrival led to a reading. Bytes of an
    // undecided stream count as making none until the decision publishes.
    const std::uint64_t readings_before = readings_noted_;
    if (kind_ == stream_kind::undecided)
        take_undecided(bytes, count, arrived);
    else
        publish(gather(chosen(), bytes, count, arrived), arrived);
    count_bytes(count, readings_noted_ != readings_before, arrived);
    look_at_clock(arrived);
}

void stream_reader::count_bytes(std::size_t count, bool made_a_reading, const moment &arrived)
{
    if (made_a_reading) {
        bytes_without_reading_ = 0;
        garble_said_ = false;
        return;
    }
    // The first arrival without a reading starts the garble clock; the later ones only add to the
    // byte count.
    if (bytes_without_reading_ == 0)
        garbled_since_ = arrived;
    bytes_without_reading_ += count;
}

chunk_readings stream_reader::gather(interpretation &way, const unsigned char *bytes, std::size_t count,
                                     const moment &arrived)
{
    chunk_readings readings;
    way.parser.feed(bytes, count, arrived.steady, readings);
    // The hold learns arrival times only from chunks with a reading, so bytes of an unfinished
    // line do not affect it.
    if (readings.count > 0)
        way.hold.arrived(arrived.steady);
    return readings;
}

// Both ways read the bytes until the decision; then what the chosen one read counts.
void stream_reader::take_undecided(const unsigned char *bytes, std::size_t count, const moment &arrived)
{
    detector_.feed(bytes, count, arrived.steady);
    for (interpretation *way : {&text_, &raw_}) {
        const chunk_readings readings = gather(*way, bytes, count, arrived);
        // Kept apart for each way, with the moment of its newest reading, so that the decision can
        // publish the readings without dating them too late.
        way->pending.add(readings);
        if (readings.count > 0)
            way->pending_at = arrived;
    }
    if (detector_.kind() != stream_kind::undecided)
        decide(arrived);
}

void stream_reader::decide(const moment &now)
{
    kind_ = detector_.kind();
    note_kind();
    if (kind_ == stream_kind::text)
        report_("vantor: " + name_ + " sends text lines; reading them as numbers (add ,raw to read bytes)");
    else
        report_("vantor: " + name_ + " sends raw bytes; reading each byte as a reading (add ,text to read lines)");
    // The chunk that settled the kind is already in pending, because take_undecided gathers before
    // it decides. It must not be fed again.
    interpretation &way = chosen();
    publish(way.pending, way.pending.count > 0 ? way.pending_at : now);
}

void stream_reader::publish(const chunk_readings &chunk, const moment &newest_at)
{
    // A chunk with no reading still goes through when it ends unreadable, as that ends the
    // validity of the reading before it.
    if (chunk.count == 0 && !chunk.ends_unreadable)
        return;
    const steady::time_point until = newest_at.steady + chosen().hold.length();
    account_.publish(chunk, until);
    // The earliest possible time makes the last reading expired at once, so watch_silence then
    // waits only for the silence period.
    counts_until_ = chunk.ends_unreadable ? steady::time_point::min() : until;
    if (chunk.count > 0)
        note_reading(newest_at);
    watch_range();
}

void stream_reader::note_reading(const moment &at)
{
    // silence_said_ is also set by a garble message and by a lost connection, so this line closes
    // those pauses too. Without an earlier reading there is no pause to measure, hence the other
    // wording.
    if (silence_said_ && has_reading_) {
        const auto paused = std::chrono::duration_cast<std::chrono::seconds>(at.steady - last_reading_.steady);
        report_("vantor: readings from " + name_ + " again at " + local_clock_time(at.wall) + " (paused " +
                spoken_duration(paused) + ")");
    } else if (silence_said_) {
        report_("vantor: first reading from " + name_ + " at " + local_clock_time(at.wall));
    }
    silence_said_ = false;
    has_reading_ = true;
    last_reading_ = at;
    ++readings_noted_;
}

// A converter of more bits than the setting says: its numbers read on the wrong scale would be
// believable and wrong, so the board gives no more samples until the setting is right.
void stream_reader::watch_range()
{
    if (kind_ != stream_kind::text || !text_.parser.above_range_again_and_again(RANGE_WINDOW))
        return;
    // Nothing in this reader clears the flag: from here on take_bytes, look_at_clock and lost
    // return at once.
    stopped_ = true;
    const unsigned long highest = text_.parser.highest_above_range();
    const std::string why = name_ + " sends numbers up to " + std::to_string(highest) + ", above " +
                            std::to_string(options_.full_scale) + ": " + range_advice(highest);
    {
        // The inner block releases the mutex before the account and the reporter are called, so
        // neither runs with it held.
        const std::lock_guard<std::mutex> hold(reason_mutex_);
        paused_for_ = why;
    }
    // Comes after the account has received the chunk, so that the reading just published is
    // withdrawn as well.
    account_.lose();
    report_("vantor: " + why + "; sampling paused");
}

std::string stream_reader::pause_reason() const
{
    const std::lock_guard<std::mutex> hold(reason_mutex_);
    return paused_for_;
}

std::string stream_reader::range_advice(unsigned long highest) const
{
    for (const int bits : CONVERTER_BITS) {
        const int top = (1 << bits) - 1;
        // Takes the smallest converter that covers the highest number and exceeds the present
        // scale. With a scale of 255, a highest of 1023 gives 10 bits and max=1023; 1024 gives 12
        // bits and max=4095. Above 65535 none fits, and the last return answers.
        if (static_cast<unsigned long>(top) < highest || top <= options_.full_scale)
            continue;
        std::string advice = "for a " + std::to_string(bits) + "-bit converter use " + setting_ +
                             text_options_with_full_scale(options_, top);
        // The shift is offered only for a full scale of whole bits: from 10 bits to 255 it is 10 -
        // 8 = 2. As top is above the full scale, the shift is at least 1.
        const int shown_bits = bits_of(options_.full_scale);
        if (shown_bits > 0)
            advice += " (or send analogRead(A0) >> " + std::to_string(bits - shown_bits) + ")";
        return advice;
    }
    return "max= takes at most " + std::to_string(LARGEST_FULL_SCALE) + ": send readings of 16 bits or fewer";
}

void stream_reader::look_at_clock(const moment &now)
{
    if (stopped_)
        return;
    // Needed for a board that has gone quiet before the kind was settled: no arrival would bring
    // the decision, so the clock has to.
    if (kind_ == stream_kind::undecided) {
        detector_.look_at_clock(now.steady);
        if (detector_.kind() != stream_kind::undecided)
            decide(now);
    }
    watch_silence(now);
    report_rejected(now);
    give_text_hint();
}

// Said at most once a report period while it lasts, instead of the silence it is not.
bool stream_reader::watch_garble(const moment &now)
{
    // Both limits must be passed: 64 bytes alone may arrive in a moment, and a long time alone may
    // be a slow board. Only text is judged.
    if (kind_ != stream_kind::text || bytes_without_reading_ < GARBLED_BYTES ||
        now.steady - garbled_since_.steady <= reading_hold::LONGEST)
        return false;
    // True without a new message still tells watch_silence that bytes are coming, which keeps the
    // silence message away.
    if (garble_said_ && now.steady - garble_said_at_ < timing_.ignored_report)
        return true;
    std::string advice = "check what the board sends";
    // Cuts an existing speed off: "serial:DEV@57600" gives "serial:DEV@9600" and
    // "serial:DEV@115200" as suggestions. Without an @ the whole setting is kept. Other kinds of
    // link have no speed and get the general advice.
    if (setting_.rfind("serial:", 0) == 0) {
        // The setting as given, at another speed: the device, the speed, then its options.
        const std::string line = setting_.substr(0, setting_.find('@'));
        // A scale other than 255 is repeated in the suggestion, since following it without max=N
        // would read the numbers on the wrong scale.
        const std::string options =
            options_.full_scale != 255 ? text_options_with_full_scale(options_, options_.full_scale) : "";
        advice = "the board may send at another speed: try " + line + "@" + COMMON_SPEEDS[0] + options + " or " + line +
                 "@" + COMMON_SPEEDS[1] + options;
    }
    report_("vantor: " + std::to_string(bytes_without_reading_) + " bytes from " + name_ + " since " +
            local_clock_time(garbled_since_.wall) + " make no line that is a number; " + advice);
    garble_said_ = true;
    garble_said_at_ = now.steady;
    silence_said_ = true; // the reading that comes again is said as for a silence
    return true;
}

void stream_reader::watch_silence(const moment &now)
{
    // The garble check has to run first and on every call: it may speak again after its period,
    // even though silence_said_ is already set.
    if (watch_garble(now) || silence_said_)
        return;
    if (!has_reading_) {
        if (now.steady - opened_.steady > reading_hold::LONGEST) {
            report_("vantor: no reading yet from " + name_ + " (opened at " + local_clock_time(opened_.wall) +
                    "); sampling waits for its first");
            silence_said_ = true;
        }
        return;
    }
    // Silence needs both: the last reading no longer counts, and the report period has passed
    // since it. A slow board with a long hold is therefore not reported between two readings.
    if (now.steady <= counts_until_ || now.steady - last_reading_.steady < timing_.silence_report)
        return;
    report_("vantor: no reading from " + name_ + " since " + local_clock_time(last_reading_.wall) +
            "; sampling paused");
    silence_said_ = true;
}

// Each fault's first line at once, then a count at most once a report period; the page's counts
// as they come.
void stream_reader::report_rejected(const moment &now)
{
    if (kind_ != stream_kind::text)
        return;
    for (std::size_t i = 0; i < LINE_FAULTS; ++i) {
        const line_fault fault = static_cast<line_fault>(i);
        // Taken on every call, even when nothing may be said yet, so that the totals behind
        // lines() stay current while the messages are held back.
        count_rejected(fault, text_.parser.take_rejected(fault));
        rejected_lines &lines = unreported_[i];
        // If one bad line is reported now and 40 more follow within the period, the next message
        // says 40 lines. Each fault has its own period, so a frequent one does not hide another.
        if (lines.count == 0 || (fault_said_[i] && now.steady - fault_said_at_[i] < timing_.ignored_report))
            continue;
        report_(rejected_line(fault, lines));
        lines = {};
        fault_said_[i] = true;
        fault_said_at_[i] = now.steady;
    }
}

void stream_reader::count_rejected(line_fault fault, const rejected_lines &taken)
{
    if (taken.count == 0)
        return;
    rejected_lines &lines = unreported_[static_cast<std::size_t>(fault)];
    // Counts add up, but the example and its detail are replaced together, so a message always
    // describes one and the same line.
    lines = {lines.count + taken.count, taken.newest, taken.detail};
    const std::lock_guard<std::mutex> hold(reason_mutex_);
    // The order must be that of line_fault, because the enum value is the index. A new fault needs
    // its place here and in LINE_FAULTS.
    std::uint64_t *counts[] = {&lines_.not_a_number, &lines_.above_range, &lines_.several_numbers, &lines_.no_field};
    *counts[static_cast<std::size_t>(fault)] += taken.count;
    lines_.newest_ignored = taken.newest;
}

board_lines stream_reader::lines() const
{
    const std::lock_guard<std::mutex> hold(reason_mutex_);
    // A copy made under the mutex, so the caller gets counts and newest line that belong together.
    board_lines now = lines_;
    now.streams = true;
    now.kind = kind_seen_;
    return now;
}

std::string stream_reader::rejected_line(line_fault fault, const rejected_lines &lines) const
{
    const std::string start = "vantor: ignored " + counted_lines(lines.count) + " from " + name_;
    const std::string range = std::to_string(options_.full_scale);
    const std::string field = std::to_string(options_.field);
    switch (fault) {
    case line_fault::above_range:
        return start + " with a number above " + range + ", e.g. " + quoted(lines.newest);
    case line_fault::several_numbers:
        // The detail is how many numbers the line holds, so the suggested field is the last one:
        // "512 87" leads to ,field=2.
        return start + ": lines hold " + std::to_string(lines.detail) + " numbers (e.g. " + quoted(lines.newest) +
               "): choose one with ,field=" + std::to_string(lines.detail) + ", or send only the reading";
    case line_fault::no_field:
        return start + " without a field " + field + ", e.g. " + quoted(lines.newest);
    case line_fault::not_a_number:
        break;
    }
    // Without a field the wording follows the count, "1 line that is not" or "3 lines that are
    // not"; with one, "whose field 2 is not" fits both.
    const std::string what = options_.field > 0 ? " whose field " + field + " is not"
                                                : (lines.count == 1 ? " that is not" : " that are not");
    return start + what + " a number 0-" + range + ", e.g. " + quoted(lines.newest);
}

void stream_reader::give_text_hint()
{
    // Only for a raw kind the user asked for. A stream judged raw by the detector was already
    // announced with the advice to add ,text.
    if (options_.kind == stream_kind::raw && raw_.parser.take_text_hint())
        report_("vantor: what comes from " + name_ + " looks like text lines: use " + setting_ + ",text");
}

// A lost board gives nothing newer, so sampling pauses at once rather than after the hold.
void stream_reader::lost(const std::string &why)
{
    if (stopped_)
        return;
    account_.lose();
    counts_until_ = steady::time_point::min();
    // Both ways are cleared, also after the decision, so that half a line from before the loss is
    // not joined to the first bytes after it.
    for (interpretation *way : {&text_, &raw_}) {
        way->parser.restart_line();
        way->hold.restart();
        way->pending = {};
    }
    // Affects only an undecided stream: a kind already found is kept through the reconnection.
    detector_.restart();
    // The loss message stands in for the silence message, and the next reading is then announced
    // with the length of the pause.
    silence_said_ = true;
    // Lets a new outage report its reason again, even if it is the same as in the last one.
    failure_said_.clear();
    report_("vantor: lost " + name_ + " (" + why + "); sampling paused, trying again every second");
}

// Each reason once while the board is away: an unplugged board fails the same way every second.
void stream_reader::reopening_failed(const std::string &error)
{
    // Compares with the previous reason only, so two reasons that alternate are each said again.
    if (error == failure_said_)
        return;
    failure_said_ = error;
    report_("vantor: cannot reconnect to " + name_ + " yet (" + error + "); trying again every second");
}

void stream_reader::reconnected(const moment &now)
{
    report_("vantor: reconnected to " + name_ + " at " + local_clock_time(now.wall));
}

std::string local_clock_time(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local;
    localtime_r(&seconds, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// Gives the two largest units and cuts off the rest: 3725 s is "1 h 2 min", 125 s is "2 min 5 s".
std::string spoken_duration(std::chrono::seconds length)
{
    const long total = static_cast<long>(length.count());
    const long hours = total / 3600;
    const long minutes = total % 3600 / 60;
    const long seconds = total % 60;
    if (hours > 0)
        return std::to_string(hours) + " h " + std::to_string(minutes) + " min";
    if (minutes > 0)
        return std::to_string(minutes) + " min " + std::to_string(seconds) + " s";
    return std::to_string(seconds) + " s";
}
