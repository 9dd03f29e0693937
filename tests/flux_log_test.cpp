/*
 * Runs a flux_log against real files: samples reach it through a feed it subscribes to, separators
 * by a direct call, and a writer thread puts both in the file. Reading the file back therefore
 * comes after a flush, and text said on standard error is collected through a pipe. Trouble is
 * provoked by a file size limit, by missing directories or by a lock that holds the writer still,
 * and the tests then compare what the file holds with what the log reported as lost. The last test
 * forks a second process to see from outside whether the file is locked.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>

#include "file_fixture.h"
#include "fluxlog/flux_log.h"
#include "fluxlog/log_opening.h"
#include "sample/sample_feed.h"
#include "sample/stamp_text.h"
#include "sample_fixture.h"

namespace {

// The sample's own wall-clock second, as the tick gives it with the sample.
std::time_t seconds_of(const flux_sample &sample)
{
    // mktime reads the fields as local time and may rewrite them, so it is given a variable of its
    // own.
    std::tm when = calendar_of(sample);
    return std::mktime(&when);
}

// The columns are fixed: hundredths take two digits and the flux three, so a flux of 7 ends the
// line as "007". An all-zero sample is formatted like the others, not rejected.
TEST(LogLine, Format)
{
    struct {
        flux_sample sample;
        const char *line;
    } const cases[] = {
        {make_sample(2005, 7, 14, 9, 5, 3, 27, 131), "2005-07-14 09:05:03:27 131\n"},
        {make_sample(2006, 1, 1, 0, 0, 0, 0, 0), "2006-01-01 00:00:00:00 000\n"},
        {make_sample(2026, 12, 31, 23, 59, 59, 99, 7), "2026-12-31 23:59:59:99 007\n"},
        {make_sample(1999, 12, 31, 23, 59, 58, 7, 255), "1999-12-31 23:59:58:07 255\n"},
        {make_sample(0, 0, 0, 0, 0, 0, 0, 0), "0000-00-00 00:00:00:00 000\n"},
    };
    for (const auto &c : cases) {
        // EXPECT_STREQ reads up to a terminating zero, so the buffer has to hold the 27 characters
        // counted below and one byte more.
        char line[LOG_LINE_SIZE];
        const int length = format_log_line(c.sample, line);
        EXPECT_STREQ(line, c.line);
        EXPECT_EQ(length, 27) << "26 characters and the line end";
    }
}

// A log of its own for each test, fed as the tick feeds it.
class LogFile : public ::testing::Test {
protected:
    // Members are built before this body runs, so the log and the feed both exist when they are
    // joined.
    LogFile() { feed.subscribe(log.subscriber()); }

    // Some tests end with logging off, hence the question before closing. The wait comes last so
    // that the writer has finished with its files before the directory is removed.
    void TearDown() override
    {
        if (log.logging_on())
            log.close();
        written_out();
    }

    // The writer is a thread of its own: what was queued has reached the file once this returns.
    void written_out()
    {
        // A failed ASSERT returns from this helper alone: the timeout is recorded as a failure,
        // but the test that called it goes on.
        ASSERT_TRUE(log.flush(std::chrono::seconds(20))) << "the writer did not get through its queue";
    }

    // Does not wait for the writer. Tests that hold the writer use this one, since log_sample
    // would sit out the whole flush timeout there.
    void hand_to_the_log(const flux_sample &sample) { feed.hand_sample(sample, seconds_of(sample)); }

    // Handed in, then the wait for the writer.
    void log_sample(const flux_sample &sample)
    {
        hand_to_the_log(sample);
        written_out();
    }

    // Destruction runs from the bottom up: the feed goes before the log it hands samples to, and
    // the directory goes last.
    temp_dir dir;
    flux_log log;
    sample_feed feed;
};

TEST_F(LogFile, OpensMissingAndAppendsToExisting)
{
    const std::string name = dir.file("flux.log");
    EXPECT_EQ(log.open(name.c_str()), 1);
    EXPECT_TRUE(log.logging_on());
    EXPECT_TRUE(std::filesystem::exists(name));
    EXPECT_EQ(log.close(), 1);
    EXPECT_FALSE(log.logging_on());
    written_out();
    EXPECT_EQ(read_file(name), "") << "nothing is written on open or close";

    // The file is now not empty when the log opens it, so an open that truncated would lose
    // "previous run".
    write_file(name, "previous run\n");
    ASSERT_EQ(log.open(name.c_str()), 1);
    log.write_separator();
    log.close();
    written_out();
    EXPECT_EQ(read_file(name), "previous run\n-----------\n");
}

TEST_F(LogFile, UnopenablePathsLeaveLoggingOff)
{
    write_file(dir.file("plain"), "x");
    // Only the name is made here; no process ever opens the FIFO for reading, which is what makes
    // a plain blocking open for writing wait.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const std::string names[] = {
        dir.file("fifo"),             // a FIFO nobody reads: opening it would wait for ever
        dir.file("missing/flux.log"), // a missing directory
        dir.path(),                   // a directory given as the file
        dir.file("plain/flux.log"),   // a file used as a directory
    };
    for (const std::string &name : names) {
        EXPECT_EQ(log.open(name.c_str()), 0) << name;
        EXPECT_FALSE(log.logging_on()) << name;
        // Logging is off after the refused open, so this toggle is another attempt to switch it
        // on, with the same name.
        log.toggle(name.c_str());
        EXPECT_FALSE(log.logging_on()) << "F1 tries again and stays off: " << name;
    }
}

TEST_F(LogFile, TogglesAroundSamplesAndSeparator)
{
    const std::string name = dir.file("flux.log");
    log.write_separator(); // logging off: nothing, and no file
    // Samples still arrive through the feed while logging is off; they must leave neither a line
    // nor a file.
    log_sample(make_sample(2026, 12, 22, 18, 4, 18, 5, 7));
    EXPECT_FALSE(std::filesystem::exists(name));

    log.toggle(name.c_str());
    log.toggle(name.c_str()); // F1 twice between samples: the file, without a line
    written_out();
    EXPECT_TRUE(std::filesystem::exists(name));
    EXPECT_EQ(read_file(name), "");

    log.toggle(name.c_str());
    log_sample(make_sample(2026, 12, 22, 18, 4, 18, 55, 255));
    // Each line reaches the file when it is written, before any close.
    EXPECT_EQ(read_file(name), "2026-12-22 18:04:18:55 255\n");
    // Needs no wait of its own: the next log_sample waits for everything queued, and the expected
    // text shows the separator kept its place between the two samples.
    log.write_separator();
    log_sample(make_sample(2026, 12, 22, 18, 4, 19, 5, 0));
    EXPECT_EQ(read_file(name), "2026-12-22 18:04:18:55 255\n-----------\n2026-12-22 18:04:19:05 000\n");
}

// What the code under test says on standard error while the object lives; a pipe, which no file
// size limit touches.
class captured_stderr {
public:
    // The real standard error is duplicated first, since dup2 below replaces it. The flush comes
    // before that too, so that text already buffered goes to the old place and not into the pipe.
    captured_stderr() : saved_(dup(STDERR_FILENO))
    {
        std::fflush(stderr);
        if (pipe2(pipe_, O_CLOEXEC) != 0)
            ADD_FAILURE() << "no pipe";
        dup2(pipe_[1], STDERR_FILENO);
        // Descriptor 2 is now this process's only write end. Nothing reads the pipe until text()
        // is called, so what is said meanwhile has to fit in the pipe's buffer.
        close(pipe_[1]);
    }
    ~captured_stderr()
    {
        restore();
        close(pipe_[0]);
    }
    // Ends the capture as well: standard error is put back before reading, because read reports
    // the end only once no write end is open. A second call finds the pipe drained and returns an
    // empty string.
    std::string text()
    {
        restore();
        std::string said;
        char chunk[4096];
        for (ssize_t got; (got = read(pipe_[0], chunk, sizeof chunk)) > 0;)
            said.append(chunk, static_cast<std::size_t>(got));
        return said;
    }

private:
    // Runs from both text() and the destructor; setting saved_ to -1 makes the second run do
    // nothing.
    void restore()
    {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO); // the pipe's last write end goes: reading then ends
            close(saved_);
            saved_ = -1;
        }
    }
    int saved_;
    int pipe_[2] = {-1, -1};
};

// Expects a line to be in the file whole or not at all. Two samples and a separator are refused
// under the limit, and the first sample after it is written without reopening the log.
TEST_F(LogFile, AFailingWriteLeavesOnlyWholeLinesAndRecoversByItself)
{
    const std::string name = dir.file("flux.log");
    write_file(name, "previous run\n");
    ASSERT_EQ(log.open(name.c_str()), 1);
    const flux_sample sample = make_sample(2026, 12, 22, 18, 4, 18, 5, 129);
    captured_stderr said;
    {
        // "previous run" and its line end take 13 bytes, so the limit is 23. A line of 27 bytes
        // stops after 10 of them, and the separator, 12 bytes with its line end, does not fit
        // either.
        file_size_limit room(13 + 10); // ten bytes left: less than a line
        log_sample(sample);
        EXPECT_EQ(read_file(name), "previous run\n") << "the fragment was cut back";
        EXPECT_TRUE(log.failing());
        log.write_separator();
        log_sample(sample);
        EXPECT_EQ(read_file(name), "previous run\n");
    }
    // The limit was lifted at the end of the block, so this sample is the first that can succeed.
    log_sample(sample);
    EXPECT_FALSE(log.failing()) << "writing works again";
    EXPECT_EQ(read_file(name), "previous run\n2026-12-22 18:04:18:05 129\n");
    log.close();
    written_out();
    // Both samples failed, yet the trouble is announced once. The lost separator is not counted:
    // the message speaks of 2 readings, not 3.
    EXPECT_EQ(said.text(), "vantor: cannot write " + name +
                               " (File too large); readings are not logged until it works again\n"
                               "vantor: writing " + name + " works again; 2 readings could not be written\n");
}

TEST_F(LogFile, ClosingAFailingLogSaysWhatWasLost)
{
    const std::string name = dir.file("flux.log");
    ASSERT_EQ(log.open(name.c_str()), 1);
    captured_stderr said;
    {
        // Five bytes are less than one line, so the file must be cut back to nothing.
        file_size_limit room(5);
        log_sample(make_sample(2026, 12, 22, 18, 4, 18, 5, 129));
    }
    // No later write succeeds here, so closing is the last occasion to report the loss.
    log.close();
    written_out();
    EXPECT_FALSE(log.failing());
    EXPECT_EQ(read_file(name), "");
    // Searched for, not compared whole, since the text may also hold the message from the failing
    // write.
    EXPECT_NE(said.text().find("vantor: closed " + name + "; 1 reading could not be written\n"), std::string::npos);
}

// The end gives the disk its time and no more: what a stuck disk has not taken by then is said to be
// lost, and the writer left with it still writes it once the disk answers.
TEST_F(LogFile, TheEndWritesOutTheQueueOrSaysWhatAStuckDiskDidNotTake)
{
    const std::string name = dir.file("flux.log");
    const struct {
        bool disk_stuck;
        std::chrono::milliseconds ending;
        std::size_t lines_in_the_file;
    } cases[] = {{false, std::chrono::seconds(60), 3}, {true, std::chrono::milliseconds(50), 6}};
    // Both cases use the same file, which is appended to: 3 lines after the first, 6 after the
    // second, because the lines reported lost are still written after the lock is released.
    for (const auto &c : cases) {
        ASSERT_EQ(log.open(name.c_str()), 1);
        // Lets the writer get through whatever the open queued, so that just the three readings
        // are waiting when it is held.
        written_out();
        captured_stderr said;
        std::unique_lock<std::timed_mutex> stuck;
        if (c.disk_stuck)
            stuck = log.hold_writer(std::chrono::seconds(10));
        for (int second = 0; second < 3; ++second)
            hand_to_the_log(make_sample(2026, 12, 23, 10, 0, second, 0, 42));
        log.finish(c.ending);
        EXPECT_FALSE(log.logging_on());
        // Taken before the lock is released, so it holds only what was said up to the end of
        // finish, with the writer still held.
        const std::string text = said.text();
        if (stuck.owns_lock())
            stuck.unlock();
        written_out();
        EXPECT_EQ(text, c.disk_stuck ? "vantor: the disk did not take the last 3 lines for " + name +
                                           " in time; they are lost\n"
                                     : "");
        const std::string lines = read_file(name);
        EXPECT_EQ(static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n')), c.lines_in_the_file);
    }
}

// A log given up on and gone, its writer still stuck: the writer keeps its queue and file, and
// writes what was queued once the disk answers.
TEST_F(LogFile, AWriterLeftBehindOutlivesItsLog)
{
    const std::string name = dir.file("flux.log");
    // Declared outside the block so that the hold outlasts the log. The mutex behind it must
    // therefore outlive the log too.
    std::unique_lock<std::timed_mutex> stuck;
    {
        flux_log gone;
        sample_feed to_it;
        to_it.subscribe(gone.subscriber());
        ASSERT_EQ(gone.open(name.c_str()), 1);
        // The writer has to be idle before it is held; otherwise the count of 3 lines below would
        // depend on timing.
        ASSERT_TRUE(gone.flush(std::chrono::seconds(20)));
        stuck = gone.hold_writer(std::chrono::seconds(10));
        ASSERT_TRUE(stuck.owns_lock());
        for (int second = 0; second < 3; ++second) {
            const flux_sample sample = make_sample(2026, 12, 23, 10, 0, second, 0, 42);
            to_it.hand_sample(sample, seconds_of(sample));
        }
        captured_stderr said;
        gone.finish(std::chrono::milliseconds(50));
        EXPECT_NE(said.text().find("the last 3 lines"), std::string::npos);
    }
    stuck.unlock();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The log is gone, so there is nothing left to flush and the file itself is polled. Three
    // lines of 27 bytes make 81; at the deadline the comparison below fails and shows what did
    // arrive.
    while (read_file(name).size() < 3 * 27 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(read_file(name), "2026-12-23 10:00:00:00 042\n2026-12-23 10:00:01:00 042\n2026-12-23 10:00:02:00 042\n");
}

TEST_F(LogFile, APatternedNameGivesEachLineTheFileOfItsOwnDay)
{
    // The date comes from each sample and "%%" stands for a plain percent sign, so the first
    // sample goes to flux-2026-12-22-100%.log.
    const std::string pattern = dir.file("flux-%Y-%m-%d-100%%.log");
    ASSERT_EQ(log.open(pattern.c_str()), 1);
    const flux_sample last_of_day = make_sample(2026, 12, 22, 23, 59, 59, 99, 1);
    const flux_sample first_of_next = make_sample(2026, 12, 23, 0, 0, 0, 0, 2);
    const flux_sample new_year = make_sample(2027, 1, 1, 0, 0, 0, 5, 3);
    for (const flux_sample &sample : {last_of_day, first_of_next, new_year})
        log_sample(sample);
    log.close();
    written_out();
    EXPECT_EQ(read_file(dir.file("flux-2026-12-22-100%.log")), "2026-12-22 23:59:59:99 001\n");
    EXPECT_EQ(read_file(dir.file("flux-2026-12-23-100%.log")), "2026-12-23 00:00:00:00 002\n");
    EXPECT_EQ(read_file(dir.file("flux-2027-01-01-100%.log")), "2027-01-01 00:00:00:05 003\n");
}

TEST_F(LogFile, APeriodsFileThatCannotBeOpenedIsAFailingWriteTriedAgain)
{
    // A directory a day: today's (where F1 opens the log) and the first sample's exist.
    char today[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(today, sizeof today, "%Y%m%d", std::localtime(&now));
    for (const std::string &day : {std::string(today), std::string("20010101")})
        std::filesystem::create_directory(dir.file(day));
    ASSERT_EQ(log.open(dir.file("%Y%m%d/flux.log").c_str()), 1);
    captured_stderr said;
    // This sample's directory exists. The next one needs 20010102, which does not, so it is the
    // one reading lost; the third is written because the directory has been made by then and the
    // open is tried again.
    log_sample(make_sample(2001, 1, 1, 23, 59, 59, 0, 1));
    log_sample(make_sample(2001, 1, 2, 0, 0, 1, 0, 2));
    EXPECT_TRUE(log.failing()) << "the next day has no directory";
    std::filesystem::create_directory(dir.file("20010102"));
    log_sample(make_sample(2001, 1, 2, 0, 0, 2, 0, 3));
    EXPECT_FALSE(log.failing());
    log.close();
    written_out();
    EXPECT_EQ(read_file(dir.file("20010101/flux.log")), "2001-01-01 23:59:59:00 001\n");
    EXPECT_EQ(read_file(dir.file("20010102/flux.log")), "2001-01-02 00:00:02:00 003\n");
    const std::string text = said.text();
    EXPECT_NE(text.find("vantor: cannot open " + dir.file("20010102/flux.log") + " (No such file or directory)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("works again; 1 reading could not be written"), std::string::npos) << text;
}

TEST_F(LogFile, ReadingsThatFindTheQueueFullBehindAStuckDiskAreCountedAsLost)
{
    const std::string name = dir.file("flux.log");
    ASSERT_EQ(log.open(name.c_str()), 1);
    const flux_sample sample = make_sample(2026, 12, 23, 10, 0, 0, 0, 42);
    // Ten more than LOG_QUEUE_ENTRIES, so that with the writer held some of the readings cannot be
    // queued.
    const std::size_t offered = LOG_QUEUE_ENTRIES + 10;
    captured_stderr said;
    {
        // The hold ends with this block; without that the flush in log_sample below would time
        // out.
        const auto stuck = log.hold_writer(std::chrono::seconds(10));
        ASSERT_TRUE(stuck.owns_lock());
        for (std::size_t n = 1; n <= offered; ++n)
            hand_to_the_log(sample);
        EXPECT_TRUE(log.failing()) << "the screen shows ERR while readings are lost";
    }
    log_sample(sample); // the disk answers again
    log.close();
    written_out();
    const std::string text = read_file(name);
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    const std::string messages = said.text();
    EXPECT_NE(messages.find("the log's queue was full"), std::string::npos) << messages;
    const std::size_t count_at = messages.find("works again; ");
    ASSERT_NE(count_at, std::string::npos) << messages;
    // "works again; " is 13 characters long, so the number starts right after it, and stoul stops
    // at the space that follows the digits.
    const auto lost = static_cast<std::size_t>(std::stoul(messages.substr(count_at + 13)));
    EXPECT_GT(lost, 0u);
    // The readings handed in are offered plus the one after the hold. Taking 1 from the lines
    // accounts for that last one, so the sum must come back to offered.
    EXPECT_EQ(lines - 1 + lost, offered) << "every reading is in the file or counted as lost";
}

TEST_F(LogFile, ZoneAndEpochConversionsNameTheFileByTheSamplesOwnInstant)
{
    const flux_sample sample = make_sample(2026, 12, 23, 10, 15, 3, 27, 131);
    const std::time_t seconds = seconds_of(sample);
    for (const char *conversion : {"%s", "%z", "%Z"}) {
        const std::string pattern = dir.file(std::string("flux-") + conversion + ".log");
        ASSERT_EQ(log.open(pattern.c_str()), 1) << conversion;
        log_sample(sample);
        log.close();
        written_out();
        std::tm local;
        // Fills in the zone and offset that belong to this instant, which "%z" and "%Z" print. The
        // expected name is thus built from the same seconds that were handed to the feed with the
        // sample.
        localtime_r(&seconds, &local);
        char expected[PATH_MAX];
        std::strftime(expected, sizeof expected, pattern.c_str(), &local);
        EXPECT_EQ(read_file(expected), "2026-12-23 10:15:03:27 131\n") << conversion;
    }
}

TEST_F(LogFile, OpeningAnOpenLogClosesTheFirstFile)
{
    const auto open_descriptors = [] {
        // The iterator's own descriptor on /proc/self/fd is in the count, but equally in both
        // counts, so the comparison holds.
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    const std::string name = dir.file("flux.log");
    ASSERT_EQ(log.open(name.c_str()), 1);
    written_out();
    const auto once = open_descriptors();
    for (int again = 0; again < 5; ++again)
        ASSERT_EQ(log.open(name.c_str()), 1);
    // Descriptors may still be closing in the writer thread when open returns, so the count waits
    // for the queue to be empty.
    written_out();
    EXPECT_EQ(open_descriptors(), once);
}

// What a station of its own, a process without this one's descriptors, is told when it opens the
// log; "" when it gets it.
std::string refusal_of_another_station(const std::string &name)
{
    int answer[2];
    if (pipe(answer) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        dup2(answer[1], 3);
        // Descriptor 3 now carries the answer and everything from 4 up is closed, so no copy of
        // the log's descriptor inherited through fork is left to the child.
        close_range(4, ~0U, 0);
        std::string reason;
        const int fd = open_log_file(name.c_str(), reason);
        // _exit skips the exit handlers and buffered output copied from the parent. Status 0 means
        // the file was obtained or the whole reason was sent.
        _exit(fd >= 0 || write(3, reason.data(), reason.size()) == static_cast<ssize_t>(reason.size()) ? 0 : 1);
    }
    // While the parent kept this write end open, the read loop below would never see the end of
    // the pipe.
    close(answer[1]);
    std::string said;
    char chunk[256];
    for (ssize_t got; (got = read(answer[0], chunk, sizeof chunk)) > 0;)
        said.append(chunk, static_cast<std::size_t>(got));
    close(answer[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // The status tells a child that got the file, which says nothing, from one that broke down,
    // which may say nothing too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? said : "the other station failed";
}

// The lock stays while this station opens and closes the file otherwise, and goes with the log.
TEST_F(LogFile, AnotherStationIsRefusedWhateverThisOneOpensAndClosesMeanwhile)
{
    const std::string name = dir.file("flux.log");
    // A classic fcntl record lock is dropped as soon as its process closes any descriptor of the
    // file; the first case would reveal such a lock.
    const struct {
        const char *what;
        std::function<void()> meanwhile;
    } cases[] = {
        {"another descriptor of the log opened and closed, as the web view reads it",
         [&] { close(open(name.c_str(), O_RDONLY | O_CLOEXEC)); }},
        {"logging off and on before the writer has closed the file",
         [&] {
             // With the writer held, the file from the first open cannot be closed yet, so the
             // second toggle meets a lock this process still has.
             const auto stuck = log.hold_writer(std::chrono::seconds(10));
             log.toggle(name.c_str());
             log.toggle(name.c_str());
             EXPECT_TRUE(log.logging_on()) << "refused by its own lock";
         }},
    };
    ASSERT_EQ(log.open(name.c_str()), 1);
    written_out(); // the writer has the file
    for (const auto &c : cases) {
        c.meanwhile();
        written_out();
        EXPECT_EQ(refusal_of_another_station(name), "another running station logs to it, process " +
                                                        std::to_string(getpid()))
            << c.what;
    }
    log.close();
    written_out();
    EXPECT_EQ(refusal_of_another_station(name), "") << "the lock outlived the log";
}

} // namespace
