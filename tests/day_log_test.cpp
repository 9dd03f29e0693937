/*
 * Feeds small written or generated logs to day_log, directly or through files and log_reader, and
 * checks which days, readings and marks come out; the trace functions and the date parser are
 * tested on their own. The direct path is add_log: begin_log, add_line for each line, end_log. The
 * file path is read_logs, or take or open_logs followed by read, where an empty string means
 * success. Results come from days(), or, when a limit keeps readings out of memory, from counts()
 * and then the reader's read_day(). Times are hundredths of a second since midnight, and events
 * are indexes into a day's readings.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "file_fixture.h"
#include "logs/calendar.h"
#include "logs/day_log.h"
#include "logs/log_input.h"
#include "plot/trace.h"

namespace {

// A date that does not parse fails the test without stopping it: a fatal ASSERT cannot be used in
// a function that returns a value.
int day(const char *date)
{
    int number = 0;
    EXPECT_TRUE(parse_date(date, number)) << date;
    return number;
}

// First and last are the same day, which selects that day alone. The 0 is the number of latest
// days, which the open ranges below set to 1 or 2 while leaving both ends unset.
day_selection only(const char *date)
{
    return {day(date), day(date), 0};
}

// Hands the text to the days as one log.
void add_log(day_log &days, const std::string &text)
{
    days.begin_log(text.size());
    std::size_t start = 0;
    // Each line goes in without its '\n' but with a '\r' if it has one. Text behind the last '\n'
    // is not handed over, so a log given here has to end in one.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        days.add_line(std::string_view(text).substr(start, end - start));
    days.end_log();
}

std::vector<std::int32_t> hundredths(const logged_day &logged)
{
    std::vector<std::int32_t> times;
    for (const day_reading &reading : logged.readings)
        times.push_back(reading.hundredths);
    return times;
}

// The lines of the 21st and the 23rd are well formed but outside the selection, so they are
// dropped without counting as skipped. The three that count are the value 256, above a byte's 255,
// the empty line and the note. The '\r' before a line end is accepted.
TEST(DayLog, KeepsTheSelectedDayAndCountsWhatIsNoLogLine)
{
    day_log days(only("2026-12-22"));
    add_log(days, "2026-12-21 23:59:59:99 007\n"
                  "2026-12-22 00:00:00:00 131\r\n"
                  "2026-12-22 08:05:03:27 255\n"
                  "2026-12-22 08:05:03:27 256\n" // not a reading
                  "\n"
                  "a note\n"
                  "2026-12-23 00:00:00:00 100\n");
    EXPECT_EQ(days.skipped(), 3u);
    const std::vector<logged_day> kept = days.days();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].day, day("2026-12-22"));
    // 08:05:03:27 is 8 × 360000 + 5 × 6000 + 3 × 100 + 27 = 2910327 hundredths.
    EXPECT_EQ(hundredths(kept[0]), (std::vector<std::int32_t>{0, 2910327}));
    EXPECT_EQ(kept[0].readings[1].flux, 255);
}

// A board's lines as the station writes them, a reading a second from midnight: each value's
// byte is round(value × 255 / range), or of the mean behind it when the value is a rounded mean.
std::string board_log(int range, const std::vector<double> &values)
{
    // The value is padded with zeros to as many digits as the range has: 4 for 1023, 5 for 65535,
    // 3 for 300.
    const int digits = static_cast<int>(std::to_string(range).size());
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        char line[64];
        // Byte and value are each rounded from the unrounded number, so the byte can differ from
        // what the printed value would give. A mean of 523.51 of 1023 is written as 130 (130.49)
        // beside 0524, though 524 itself would give 131 (130.62).
        std::snprintf(line, sizeof line, "2026-12-24 %02zu:%02zu:%02zu:00 %03ld %0*ld\n", i / 3600, i / 60 % 60, i % 60,
                      std::lround(values[i] * 255 / range), digits, std::lround(values[i]));
        text += line;
    }
    return text;
}

std::vector<double> ramp(double from, double to, double step)
{
    std::vector<double> values;
    // The end is included only when the steps meet it: ramp(0, 300, 3) ends at 300, but ramp(0,
    // 1023, 37) at 999.
    for (double v = from; v <= to; v += step)
        values.push_back(v);
    return values;
}

// full_scale() has to find the range from the pairs of byte and value. On the dark day neither the
// four digits nor the size tells 4095 from 1023, but the bytes do: 280 stands beside 17 for 4095
// and would stand beside 70 for 1023. A steady 526 beside 131 fits each range from 1021 to 1027,
// and 1023 is expected. Of two boards in one log the larger range is expected, and 0 when no line
// has a board value.
TEST(DayLog, TheBoardsRangeFromItsLines)
{
    struct {
        const char *what;
        std::string log;
        int range;
    } const cases[] = {
        {"10 bits", board_log(1023, ramp(0, 1023, 37)), 1023},
        {"12 bits on a dark day, below 1024", board_log(4095, ramp(280, 320, 1)), 4095},
        {"a steady reading", board_log(1023, {526, 526, 526}), 1023},
        {"means rounded", board_log(1023, ramp(500.3, 530, 0.7)), 1023},
        {"16 bits", board_log(65535, ramp(1000, 60000, 997)), 65535},
        {"a range of another kind", board_log(1000, ramp(0, 1000, 7)), 1000},
        {"three digits", board_log(300, ramp(0, 300, 3)), 300},
        {"two boards in one log", board_log(1023, ramp(0, 1023, 37)) + board_log(4095, ramp(0, 4095, 37)), 4095},
        {"8 bits", "2026-12-24 10:15:03:27 131\n", 0},
    };
    for (const auto &c : cases) {
        day_log days(only("2026-12-24"));
        add_log(days, c.log);
        EXPECT_EQ(days.full_scale(), c.range) << c.what;
        EXPECT_EQ(days.skipped(), 0u) << c.what;
    }
}

// flux starts as the logged byte, and full as the board's value or NO_BOARD_VALUE when the line
// has none. use_board_values then replaces flux in place and returns the full scale that the new
// values belong to.
TEST(DayLog, TheBoardsValuesInPlaceOfTheBytes)
{
    day_log days(only("2026-12-24"));
    add_log(days, "2026-12-24 10:15:03:27 131 0526\n"
                  "2026-12-24 10:15:04:27 131\n"        // an 8-bit board's, in the same log
                  "2026-12-24 10:15:05:27 131 05x6\n"); // not a reading
    EXPECT_EQ(days.skipped(), 1u);
    std::vector<logged_day> kept = days.days();
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(kept[0].readings.size(), 2u);
    EXPECT_EQ(kept[0].readings[0].full, 526);
    EXPECT_EQ(kept[0].readings[1].full, NO_BOARD_VALUE);
    // A copy, because use_board_values changes the readings it is given, and the second call below
    // needs the bytes still in kept.
    std::vector<logged_day> bytes = kept;
    EXPECT_EQ(use_board_values(bytes, 0), 255) << "no board: the bytes stay";
    EXPECT_EQ(bytes[0].readings[0].flux, 131);
    // The single pair 131 and 0526 is enough for full_scale() to give 1023 here. The reading
    // without a board value is scaled up from its byte, so that the whole day shares one scale.
    EXPECT_EQ(use_board_values(kept, days.full_scale()), 1023);
    EXPECT_EQ(kept[0].readings[0].flux, 526);
    EXPECT_EQ(kept[0].readings[1].flux, 526) << "131 of 255 is 525.55 of 1023";
}

TEST(DayLog, AnF3MarkGoesOnTheNextReadingOfItsLogOrItsLast)
{
    day_log days(only("2026-12-22"));
    add_log(days, "-----------\n"
                  "2026-12-22 01:00:00:00 100\n"
                  "2026-12-22 02:00:00:00 100\n"
                  "-----------\n"
                  "-----------\n"
                  "2026-12-22 03:00:00:00 100\n"
                  "2026-12-22 04:00:00:00 100\n"
                  "-----------\n"); // F3 after the last reading of a file
    add_log(days, "-----------\n"); // a log without readings hands its mark on
    add_log(days, "2026-12-22 05:00:00:00 100\n");
    const logged_day kept = days.days().at(0);
    // The first mark goes on reading 0. The two in a row both fall on reading 2 and count once.
    // The one after 04:00 has no later reading in its log, so it goes on that log's last, reading
    // 3. The mark of the log without readings passes to the first reading of the next log, reading
    // 4.
    EXPECT_EQ(kept.events, (std::vector<std::size_t>{0, 2, 3, 4}));
}

// Each log's piece of the day is placed by time as a whole, so the night of the second log comes
// before the noon of the first. Inside a piece the lines keep their order: sorting single readings
// by time would put 003 at 02:00 before 001 at 02:30 and mix the two passes of the repeated hour.
TEST(DayLog, PiecesFromSeveralLogsInTimeOrderAndTheRepeatedHourInLogOrder)
{
    day_log days(only("2026-10-25"));
    add_log(days, "2026-10-25 12:00:00:00 120\n"
                  "-----------\n"
                  "2026-10-25 12:00:01:00 121\n");
    // The change from summer time: 02:00 to 03:00 comes twice, in this order.
    add_log(days, "2026-10-25 02:30:00:00 001\n"
                  "2026-10-25 02:59:59:00 002\n"
                  "2026-10-25 02:00:00:00 003\n"
                  "2026-10-25 02:30:00:00 004\n");
    const logged_day kept = days.days().at(0);
    std::vector<int> fluxes;
    for (const day_reading &reading : kept.readings)
        fluxes.push_back(reading.flux);
    EXPECT_EQ(fluxes, (std::vector<int>{1, 2, 3, 4, 120, 121}));
    // Index 1 in its own log becomes 5 once the four readings of the night stand before it.
    EXPECT_EQ(kept.events, (std::vector<std::size_t>{5})) << "the mark moves with its reading";
}

TEST(DayLog, TheLastDaysOfAnOpenRangeAndTheLogsThatCanHoldThem)
{
    // With both ends open and two latest days, the range follows the latest reading. The 23rd
    // moves it to the 22nd and 23rd, so the readings of the 20th and 21st, taken in before, have
    // to go again.
    day_log days({std::nullopt, std::nullopt, 2});
    add_log(days, "2026-12-20 10:00:00:00 100\n"
                  "2026-12-21 10:00:00:00 100\n"
                  "2026-12-23 10:00:00:00 100\n");
    const std::vector<logged_day> kept = days.days();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].day, day("2026-12-22"));
    EXPECT_TRUE(kept[0].readings.empty()) << "a day without readings is still a day of the range";
    EXPECT_EQ(kept[1].readings.size(), 1u);

    // may_hold is given a log's first and last day and tells whether that span meets the
    // selection, both ends included. An open end reaches on without limit: from 1 December 2026
    // on, a log of January 2027 still may hold a selected day.
    struct {
        day_selection selection;
        const char *first;
        const char *last;
        bool may_hold;
    } const cases[] = {
        {only("2026-12-22"), "2026-12-20", "2026-12-21", false},
        {only("2026-12-22"), "2026-12-23", "2026-12-24", false},
        {only("2026-12-22"), "2026-12-21", "2026-12-23", true},
        {only("2026-12-22"), "2026-12-22", "2026-12-22", true},
        {{day("2026-12-01"), std::nullopt, 0}, "2026-11-01", "2026-11-30", false},
        {{day("2026-12-01"), std::nullopt, 0}, "2027-01-01", "2027-01-02", true},
    };
    for (const auto &c : cases) {
        const day_log selected(c.selection);
        EXPECT_EQ(selected.may_hold(day(c.first), day(c.last)), c.may_hold) << c.first << " to " << c.last;
    }
    day_log latest({std::nullopt, std::nullopt, 1});
    // This moves the range although no reading was added, so a log can be ruled out before its
    // lines are read.
    latest.expect_latest(day("2026-12-23"));
    EXPECT_FALSE(latest.may_hold(day("2026-12-21"), day("2026-12-22"))) << "the day before the latest";
    EXPECT_TRUE(latest.may_hold(day("2026-12-22"), day("2026-12-23")));
}

// Each test gets a fresh fixture object and so a directory of its own, which temp_dir removes at
// the end with the logs in it.
class LogFiles : public ::testing::Test {
protected:
    // Returns the full path. A name used twice within a test replaces the earlier file's content,
    // which the loop over cases with log0.log, log1.log and so on relies on.
    std::string write(const std::string &name, const std::string &text)
    {
        write_file(dir.file(name), text);
        return dir.file(name);
    }
    temp_dir dir;
};

TEST_F(LogFiles, ALogOutsideTheRangeIsNotReadThrough)
{
    // Its ends say 20 and 21 December; a reading of the 22nd in between is never seen.
    const std::string outside = write("outside.log", "2026-12-20 10:00:00:00 100\n"
                                                     "2026-12-22 10:00:00:00 100\n"
                                                     "2026-12-21 10:00:00:00 100\n");
    const std::string inside = write("inside.log", "2026-12-22 11:00:00:00 100\n");
    day_log days(only("2026-12-22"));
    ASSERT_EQ(read_logs({outside, inside}, days), "");
    // Had the outside log been read through, its reading of 10:00 would stand here as 3600000
    // before the 3960000 of 11:00.
    EXPECT_EQ(hundredths(days.days().at(0)), (std::vector<std::int32_t>{11 * 360000}));
}

TEST_F(LogFiles, EachLogIsReadThroughItsOwnDescriptorAndClosedOnceItCannotHoldTheDays)
{
    const std::string earlier = write("earlier.log", "2026-12-20 10:00:00:00 100\n");
    const std::string latest = write("latest.log", "2026-12-22 10:00:00:00 100\n"
                                                   "2026-12-22 11:00:00:00 101\n");
    day_log days({std::nullopt, std::nullopt, 1});
    // The plain numbers are kept after the descriptors are handed over: fcntl with F_GETFD gives
    // −1 for a number that is no longer open, which shows when the reader has closed it.
    const int earlier_fd = open(earlier.c_str(), O_RDONLY | O_CLOEXEC);
    const int latest_fd = open(latest.c_str(), O_RDONLY | O_CLOEXEC);
    {
        // The reader lives in this block so that its destructor has run before latest_fd is
        // checked below.
        log_reader reader(days);
        reader.take(descriptor(earlier_fd), "earlier.log");
        EXPECT_NE(fcntl(earlier_fd, F_GETFD), -1) << "the latest day so far";
        reader.take(descriptor(latest_fd), "latest.log");
        EXPECT_EQ(fcntl(earlier_fd, F_GETFD), -1) << "a later log moved the range past it: closed unread";
        // Replaced under its name once handed over: the reader never opens a log again.
        write_file(dir.file("new.log"), "2026-12-23 10:00:00:00 100\n");
        ASSERT_EQ(std::rename(dir.file("new.log").c_str(), latest.c_str()), 0);
        ASSERT_EQ(reader.read(), "");
    }
    EXPECT_EQ(fcntl(latest_fd, F_GETFD), -1) << "the reader closes what it was handed";
    const std::vector<logged_day> kept = days.days();
    ASSERT_EQ(kept.size(), 1u);
    // The file now named latest.log holds the 23rd. Finding the 22nd with both its readings shows
    // that they came through the descriptor handed over and not through the name.
    EXPECT_EQ(kept[0].day, day("2026-12-22"));
    EXPECT_EQ(kept[0].readings.size(), 2u);
}

// The program's standard input outlives the reader, whether its log was read or passed over.
TEST_F(LogFiles, StandardInputStaysOpen)
{
    const std::string inside = write("inside.log", "2026-12-22 10:00:00:00 100\n");
    const std::string outside = write("outside.log", "2026-12-20 10:00:00:00 100\n");
    const std::string later = write("later.log", "2026-12-23 10:00:00:00 100\n");
    // In the first case the log on standard input is read. In the second the log of the 23rd moves
    // the one-day range past the 20th, so standard input is passed over. A log handed over by
    // descriptor is closed on both paths; standard input must not be.
    struct {
        std::string on_standard_input;
        std::vector<std::string> logs;
    } const cases[] = {
        {inside, {"-"}},
        {outside, {"-", later}},
    };
    // Standard input belongs to the whole process, so it is put aside here and put back after the
    // loop for the tests that follow.
    const int saved = dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    for (const auto &c : cases) {
        const int log = open(c.on_standard_input.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(dup2(log, STDIN_FILENO), STDIN_FILENO);
        // After dup2 standard input refers to the same open file, so this descriptor can go and
        // the log stays open.
        close(log);
        day_log days({std::nullopt, std::nullopt, 1});
        EXPECT_EQ(read_logs(c.logs, days), "");
        EXPECT_NE(fcntl(STDIN_FILENO, F_GETFD), -1) << c.on_standard_input;
    }
    dup2(saved, STDIN_FILENO);
    close(saved);
}

TEST_F(LogFiles, OnlyRegularFilesAndBoundedLines)
{
    const std::string fifo = dir.file("fifo.log");
    // Nothing opens this FIFO for writing. A plain blocking open for reading would wait for a
    // writer and hang the test, so the reader has to refuse it without waiting.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct {
        std::string name;
        const char *message;
    } const cases[] = {
        {fifo, "(a FIFO)"},
        {dir.path(), "(a directory)"},
        {"/dev/zero", "(a device)"},
        {dir.file("missing.log"), "(No such file or directory)"},
    };
    for (const auto &c : cases) {
        day_log days(only("2026-12-22"));
        const std::string wrong = read_logs({c.name}, days);
        EXPECT_NE(wrong.find("cannot read " + c.name + " " + c.message), std::string::npos) << wrong;
    }
    // A line far longer than any log line, without a line end, then a reading.
    const std::string log = write("long.log", std::string(3 * LONGEST_LINE + 5, 'x') + "\n" +
                                                  std::string(5 << 20, 'y') + "\n2026-12-22 11:00:00:00 100");
    day_log days(only("2026-12-22"));
    ASSERT_EQ(read_logs({log}, days), "");
    // Each overlong line, one of 3 × LONGEST_LINE + 5 characters and one of 5 MiB, counts as one
    // skipped line and not once for each part read. The reading behind them shows that the reader
    // finds the start of the next line again.
    EXPECT_EQ(days.skipped(), 2u);
    EXPECT_EQ(days.days().at(0).readings.size(), 1u) << "the last line needs no line end";
}

// A reading a second from `from` to `to`, a mark every 1000th.
std::string seconds_log(const std::string &date, int from, int to)
{
    std::string text;
    // The end is left out, so that the stretches 0 to 50000 and 50000 to 86400 join without a
    // repeated reading.
    for (int second = from; second < to; ++second) {
        char line[64];
        // The value wraps at 256 to stay within a byte: second 1000 is 00:16:40 with the value
        // 232, and a mark line goes before it.
        std::snprintf(line, sizeof line, "%s %02d:%02d:%02d:00 %03d\n", date.c_str(), second / 3600, second / 60 % 60,
                      second % 60, second % 256);
        text += (second % 1000 == 0 ? "-----------\n" : "") + std::string(line);
    }
    return text;
}

// A day's readings as (hundredths, flux, board value), to compare whole.
std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>> readings_of(const logged_day &day)
{
    std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>> readings;
    for (const day_reading &reading : day.readings)
        readings.emplace_back(reading.hundredths, reading.flux, reading.full);
    return readings;
}

// With no readings kept, each day is read again from where its readings lie in the logs, and must
// come back as the day kept whole would: its readings in the same order, its marks on the same ones.
TEST_F(LogFiles, ADayReadAgainFromTheLogsIsTheDayKept)
{
    const std::string overlong = std::string(3 << 20, 'x') + "\n"; // over several of the pieces read at once
    // Most of these put a day in several stretches or a mark away from its reading, where
    // remembering one start and one end would not do. In the long case the 22nd stops at second
    // 50000, nine readings of the 23rd follow, and the 22nd goes on; at 27 bytes a line the log is
    // over 2 MB.
    struct {
        const char *what;
        std::vector<std::string> logs;
        day_selection selection;
    } const cases[] = {
        {"a day and a line of junk", {"2026-12-22 01:00:00:00 100\nnot a reading\n2026-12-22 02:00:00:00 101\r\n"},
         only("2026-12-22")},
        {"pieces from two logs, the later one first",
         {"2026-10-25 12:00:00:00 120\n-----------\n2026-10-25 12:00:01:00 121\n",
          "2026-10-25 02:30:00:00 001\n2026-10-25 02:00:00:00 003\n"},
         only("2026-10-25")},
        {"a log that leaves the day and comes back",
         {"2026-12-22 10:00:00:00 001\n2026-12-23 00:00:00:00 002\n-----------\n2026-12-22 09:00:00:00 003\n"
          "2026-12-21 09:00:00:00 004\n2026-12-22 11:00:00:00 005\n"},
         {day("2026-12-22"), day("2026-12-23"), 0}},
        {"marks at a log's end and handed on by a log without readings",
         {"2026-12-22 01:00:00:00 100\n-----------\n", "-----------\n", "2026-12-22 05:00:00:00 100\n"},
         only("2026-12-22")},
        {"an open range moved on by a later day",
         {"2026-12-20 10:00:00:00 100\n2026-12-21 10:00:00:00 101\n-----------\n2026-12-23 10:00:00:00 102\n"},
         {std::nullopt, std::nullopt, 2}},
        {"logs of more than a piece read at once",
         {seconds_log("2026-12-22", 0, 50000) + seconds_log("2026-12-23", 0, 9) +
          seconds_log("2026-12-22", 50000, 86400)},
         {std::nullopt, std::nullopt, 2}},
        {"a board's values, a line too long between readings, a last line without its end",
         {"2026-12-24 10:15:03:27 131 0526\n" + overlong +
          "2026-12-24 10:15:04:27 131\n2026-12-24 10:15:05:27 200 0803"},
         only("2026-12-24")},
    };
    for (const auto &c : cases) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < c.logs.size(); ++i)
            names.push_back(write("log" + std::to_string(i) + ".log", c.logs[i]));
        // The reference: the same logs read with the default limit, under which the readings stay
        // in memory.
        day_log kept(c.selection);
        ASSERT_EQ(read_logs(names, kept), "") << c.what;
        const std::vector<logged_day> expected = kept.days();

        // With a limit of 0 the days hold no readings, so counts() gives the days and their
        // numbers of readings, and read_day() fetches the readings. The reader is made here
        // instead of through read_logs because it has to be there still for read_day().
        day_log placed(c.selection, 0);
        log_reader reader(placed, file_reading::finished);
        ASSERT_EQ(open_logs(names, reader), "") << c.what;
        ASSERT_EQ(reader.read(), "") << c.what;
        EXPECT_FALSE(placed.keeps_readings()) << c.what;
        EXPECT_EQ(placed.skipped(), kept.skipped()) << c.what;
        EXPECT_EQ(placed.full_scale(), kept.full_scale()) << c.what;
        const std::vector<day_count> counts = placed.counts();
        ASSERT_EQ(counts.size(), expected.size()) << c.what;
        // The days have to come in the same order as from days(), those without readings included:
        // in the open-range case the 22nd has a count of 0, and read_day() has to succeed and give
        // an empty day for it.
        for (std::size_t i = 0; i < counts.size(); ++i) {
            logged_day again;
            ASSERT_EQ(reader.read_day(counts[i].day, again), "") << c.what;
            EXPECT_EQ(again.day, expected[i].day) << c.what;
            EXPECT_EQ(counts[i].readings, expected[i].readings.size()) << c.what;
            EXPECT_EQ(readings_of(again), readings_of(expected[i])) << c.what << ", " << date_text(again.day);
            EXPECT_EQ(again.events, expected[i].events) << c.what << ", " << date_text(again.day);
        }
    }
}

// Readings are kept up to the limit given; one more, and the days keep only where they lie.
TEST(DayLog, ReadingsKeptUpToTheLimit)
{
    // Three readings meet a limit of 3 exactly and are kept; against 2 the third is one too many.
    // The count stays right either way.
    for (const std::size_t limit : {2u, 3u}) {
        day_log days(only("2026-12-22"), limit);
        add_log(days, "2026-12-22 01:00:00:00 100\n2026-12-22 02:00:00:00 100\n2026-12-22 03:00:00:00 100\n");
        EXPECT_EQ(days.keeps_readings(), limit == 3) << limit;
        EXPECT_EQ(days.counts().at(0).readings, 3u) << limit;
    }
}

// A log changed between its first reading and a day's second is said, never read as another day.
TEST_F(LogFiles, ALogChangedBeforeItsDayIsReadAgainIsSaid)
{
    const std::string log = write("day.log", "2026-12-22 01:00:00:00 100\n2026-12-22 02:00:00:00 101\n");
    day_log days(only("2026-12-22"), 0);
    log_reader reader(days, file_reading::finished);
    ASSERT_EQ(open_logs({log}, reader), "");
    ASSERT_EQ(reader.read(), "");
    // A line here is 27 bytes, 26 characters and its '\n'. The cut leaves the first reading whole
    // and removes the second, so what remains is still a well-formed log and no broken line gives
    // the change away.
    ASSERT_EQ(truncate(log.c_str(), 27), 0);
    logged_day again;
    const std::string wrong = reader.read_day(day("2026-12-22"), again);
    EXPECT_NE(wrong.find("2026-12-22 again (a log changed while it was read)"), std::string::npos) << wrong;
}

// A log on a pipe is kept in a scratch file to be read again.
TEST_F(LogFiles, ALogOnStandardInputFromAPipeIsReadAgain)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string text = "2026-12-22 01:00:00:00 100\n-----------\n2026-12-22 02:00:00:00 101";
    // The 65 bytes fit in the pipe's buffer, so the write returns although nothing reads yet. The
    // :: is needed because the fixture's own write hides the system call.
    ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // As long as a write end is open, reading the pipe would wait for more instead of meeting the
    // end of the log.
    close(ends[1]);
    const int saved = dup(STDIN_FILENO);
    ASSERT_EQ(dup2(ends[0], STDIN_FILENO), STDIN_FILENO);
    close(ends[0]);
    {
        day_log days(only("2026-12-22"), 0);
        log_reader reader(days, file_reading::finished);
        EXPECT_EQ(open_logs({"-"}, reader), "");
        EXPECT_EQ(reader.read(), "");
        logged_day again;
        EXPECT_EQ(reader.read_day(day("2026-12-22"), again), "");
        EXPECT_EQ(hundredths(again), (std::vector<std::int32_t>{360000, 720000}));
        EXPECT_EQ(again.events, (std::vector<std::size_t>{1}));
    }
    EXPECT_NE(fcntl(STDIN_FILENO, F_GETFD), -1) << "standard input stays the program's";
    dup2(saved, STDIN_FILENO);
    close(saved);
}

// Turns seconds into hundredths, 0.1 into 10. The flux is 100 throughout, as the gap cases differ
// in their times alone.
std::vector<day_reading> spaced(std::initializer_list<double> seconds)
{
    std::vector<day_reading> readings;
    for (double s : seconds)
        readings.push_back({static_cast<std::int32_t>(s * 100), 100});
    return readings;
}

TEST(Trace, GapsLongerThanFiveLocalSpacingsOrBackInTimeSplitTheTrace)
{
    // A run is its first and last index, both included, so a lone reading is {0, 0}. After
    // readings 1 s apart, a gap of 6 s is more than five spacings and splits the trace, while 4 s
    // does not. The step back from 7201 to 3600 splits it too.
    struct {
        std::vector<day_reading> readings;
        std::vector<std::pair<std::size_t, std::size_t>> runs;
    } const cases[] = {
        {spaced({0, 1, 2, 3}), {{0, 3}}},
        {spaced({0, 1, 2, 8, 9, 10}), {{0, 2}, {3, 5}}},       // 6 s against 1 s
        {spaced({0, 1, 2, 6, 7, 8}), {{0, 5}}},                // 4 s: no gap
        {spaced({0, 64, 128, 129, 129.1, 129.2}), {{0, 5}}},   // F4 from 64 s to 100 ms: no gap
        {spaced({0, 0.1, 0.2, 100, 100.1}), {{0, 2}, {3, 4}}}, // the lost half of a day
        {spaced({7200, 7201, 3600, 3601}), {{0, 1}, {2, 3}}},  // the repeated hour
        {spaced({5}), {{0, 0}}},
    };
    for (const auto &c : cases) {
        std::vector<std::pair<std::size_t, std::size_t>> got;
        for (const reading_run &run : runs_without_gaps(c.readings))
            got.emplace_back(run.first, run.last);
        EXPECT_EQ(got, c.runs) << c.readings.size() << " readings";
    }
}

TEST(Trace, EnvelopeKeepsAOneReadingBurstInTheDayOrItsWindow)
{
    std::vector<day_reading> day;
    for (int i = 0; i < 864000; ++i)
        day.push_back({i * 10, 100});
    day[432123].flux = 250;
    day[600000].flux = 3;
    // The 864000 readings, 0.1 s apart, fill 24 hours, so each of the 1000 columns covers 86.4 s
    // or 864 readings. Reading 432123 lies at 43212.3 s, and 43212.3 / 86.4 = 500.1 puts it in
    // column 500. Reading 600000 lies at 60000 s, which gives 694.4 and column 694.
    const std::vector<column_envelope> columns = envelope(day, {0, day.size() - 1}, 1000, {});
    ASSERT_EQ(columns.size(), 1000u);
    EXPECT_EQ(columns[500].highest, 250) << "the burst's column reaches its height";
    EXPECT_EQ(columns[500].lowest, 100);
    EXPECT_EQ(columns[694].lowest, 3);
    EXPECT_EQ(columns[499].highest, 100);

    // 12:00 to 12:10 over 1000 columns: 0.6 s a column, the burst at 12:00:12.3 in column 20.
    const std::vector<day_reading> zoomed = readings_in(day, {43200, 43800});
    // 600 s at ten readings a second make 6000, and one more because both ends of the window are
    // included.
    ASSERT_EQ(zoomed.size(), 6001u);
    const std::vector<column_envelope> zoomed_columns = envelope(zoomed, {0, zoomed.size() - 1}, 1000, {43200, 43800});
    EXPECT_EQ(zoomed_columns[20].highest, 250);
    EXPECT_EQ(zoomed_columns[21].highest, 100);
}

TEST(Trace, RunningMeanOverTheSecondsBehindEachReading)
{
    const std::vector<day_reading> readings = {{0, 100}, {100, 200}, {200, 100}, {300, 200}, {1000, 50}};
    // The run {0, 4} is all five readings. At 3 s the window reaches back to 0.5 s, so the reading
    // at 0 s has dropped out and (200 + 100 + 200) / 3 is left. At 10 s the window holds the
    // reading alone, so the mean is its own 50.
    const std::vector<double> means = running_mean(readings, {0, 4}, 2.5);
    EXPECT_EQ(means, (std::vector<double>{100, 150, 400.0 / 3, 500.0 / 3, 50}));
}

} // namespace

namespace {

// Dates come from requests and command lines: anything but a real YYYY-MM-DD is refused, never thrown on.
TEST(Calendar, OnlyARealDateParses)
{
    // Several refused texts have the ten characters of a real date, so length alone cannot decide.
    // A lenient number parser would take the plus sign or the leading space as part of the year.
    // 2024 is a leap year and 2026 is not, hence the two cases of 29 February.
    struct {
        const char *text;
        bool parses;
    } const cases[] = {
        {"2026-12-24", true}, {"2024-02-29", true}, {"2026-02-29", false}, {"2026----01", false},
        {"2026-1-011", false}, {"+026-01-01", false}, {" 026-01-01", false}, {"2026-12-2", false},
        {"2026-12-240", false}, {"", false}, {"20261224xx", false},
    };
    for (const auto &c : cases) {
        // This local hides the helper day(), which would fail the test on each date that is meant
        // to be refused.
        int day = 0;
        EXPECT_EQ(parse_date(c.text, day), c.parses) << c.text;
    }
}

} // namespace
