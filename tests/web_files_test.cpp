/*
 * Checks which names and byte ranges the web view's log pages accept, without a server running.
 * Pattern matching, the split of a log's path and the reading of a Range header are plain
 * functions run over tables of cases. Listing and opening need real files, so a fixture builds a
 * directory where names that fit the pattern belong to links, a FIFO and a directory as well as to
 * logs. A name that fits is therefore not enough: what it leads to decides too.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utime.h>

#include "file_fixture.h"
#include "web/log_pages.h"

namespace {

TEST(WebFiles, OnlyNamesTheStationWouldWriteMatchItsPattern)
{
    // The whole name has to match, and numeric conversions take their full width: %Y%m%d%H needs
    // ten digits, so 2026122309 fits and the nine of 202612230 do not. In the pattern %% stands
    // for one percent sign.
    struct {
        const char *pattern;
        const char *name;
        bool matches;
    } const cases[] = {
        {"flux.log", "flux.log", true},
        {"flux.log", "flux.log.1", false},
        {"flux.log", "flux", false},
        {"flux-%Y-%m-%d.log", "flux-2026-12-23.log", true},
        {"flux-%Y-%m-%d.log", "flux-2026-12-3.log", false},
        {"flux-%Y-%m-%d.log", "flux-2026-12-23.log.bak", false},
        {"flux-%Y-%m-%d.log", "flux-20a6-12-23.log", false},
        {"flux-%Y-%m-%d.log", "flux-..-12-23.log", false},
        {"flux-%F.log", "flux-2026-12-23.log", true},
        {"%Y%m%d%H.log", "2026122309.log", true},
        {"%Y%m%d%H.log", "202612230.log", false},
        {"day-%j.txt", "day-357.txt", true},
        {"100%%-%d.log", "100%-23.log", true},
        {"100%%-%d.log", "100%%-23.log", false},
        {"flux-%a.log", "flux-Wed.log", true},
        {"flux-%a.log", "flux-W/d.log", false},
        {"flux-%D.log", "flux-12/23/26.log", false}, // a conversion that writes a slash names no file here
        {"%d", "..", false},
        {"%d", ".", false},
        {"flux.log", "", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(log_name_matches(c.name, c.pattern), c.matches) << c.pattern << " / " << c.name;
}

// The path splits at its last slash. A bare name gets "." and a file in the root keeps "/", so the
// directory is never an empty string.
TEST(WebFiles, TheLogsPlaceIsTheNamesDirectory)
{
    EXPECT_EQ(log_place_of("flux.log").directory, ".");
    EXPECT_EQ(log_place_of("/var/lib/vantor/flux-%Y-%m-%d.log").directory, "/var/lib/vantor");
    EXPECT_EQ(log_place_of("/var/lib/vantor/flux-%Y-%m-%d.log").pattern, "flux-%Y-%m-%d.log");
    EXPECT_EQ(log_place_of("/flux.log").directory, "/");
}

// A log directory with the station's logs and what else may lie beside them.
class log_directory : public ::testing::Test {
protected:
    // The odd entries bear dates of January 2026 that fit the pattern, so only their kind or their
    // target can rule them out. The secret lies one level above the listed directory, where the
    // relative link reaches it.
    void SetUp() override
    {
        ASSERT_EQ(mkdir(logs.file("logs").c_str(), 0755), 0);
        place = {logs.file("logs"), "flux-%Y-%m-%d.log"};
        written("flux-2026-12-21.log", "2026-12-21 10:00:00:00 100\n", 1000);
        written("flux-2026-12-23.log", "2026-12-23 10:00:00:00 101\n2026-12-23 10:00:01:00 102\n", 3000);
        written("flux-2026-12-22.log", "", 2000);
        written("notes.txt", "not a log\n", 4000);
        written(".flux-2026-12-20.log-99-1", "a hidden temporary file\n", 4000);
        write_file(logs.file("secret"), "outside the log directory\n");
        symlink("../secret", logs.file("logs/flux-2026-01-01.log").c_str());
        symlink("flux-2026-12-21.log", logs.file("logs/flux-2026-01-02.log").c_str());
        symlink("/etc/passwd", logs.file("logs/flux-2026-01-03.log").c_str());
        // A plain blocking open of a FIFO for reading waits until somebody opens it for writing,
        // so a careless open would hang the test.
        mkfifo(logs.file("logs/flux-2026-01-04.log").c_str(), 0644);
        mkdir(logs.file("logs/flux-2026-01-05.log").c_str(), 0755);
    }

    void written(const char *name, const std::string &text, std::time_t modified)
    {
        const std::string path = logs.file("logs/") + name;
        write_file(path, text);
        const utimbuf times{modified, modified};
        // The time is set after the writing, which would otherwise leave the present time as the
        // file's modification time.
        utime(path.c_str(), &times);
    }

    temp_dir logs;
    log_place place;
};

TEST_F(log_directory, TheListingHoldsTheLogsNewestFirstWithTheirSizes)
{
    // The expected order fits both the set times, 3000, 2000 and 1000, and the names read
    // backwards. The link comes last, though it was itself made after the logs.
    const std::vector<listed_log> listed = list_logs(place);
    std::vector<std::string> names;
    for (const listed_log &log : listed)
        names.push_back(log.name);
    // The link that stays in the directory counts, with the size of what it names.
    const std::vector<std::string> expected = {"flux-2026-12-23.log", "flux-2026-12-22.log", "flux-2026-12-21.log",
                                               "flux-2026-01-02.log"};
    ASSERT_EQ(names, expected);
    // Two lines of 27 bytes each, their newlines counted.
    EXPECT_EQ(listed[0].size, 54u);
    EXPECT_EQ(listed[0].modified, 3000);
    EXPECT_EQ(listed[1].size, 0u);
}

TEST_F(log_directory, NothingButALogInTheDirectoryIsOpened)
{
    struct {
        const char *name;
        bool opens;
    } const cases[] = {
        {"flux-2026-12-23.log", true},
        {"flux-2026-01-02.log", true},  // a link to a log beside it
        {"flux-2026-01-01.log", false}, // a link out of the directory
        {"flux-2026-01-03.log", false}, // a link to a system file
        {"flux-2026-01-04.log", false}, // a FIFO: no wait for a writer either
        {"flux-2026-01-05.log", false}, // a directory
        {"flux-2026-01-06.log", false}, // no such file
        {"notes.txt", false},
        {"..", false},
        {"../secret", false},
        {"../logs/flux-2026-12-23.log", false},
        {"/etc/passwd", false},
        {".flux-2026-12-20.log-99-1", false},
    };
    for (const auto &c : cases) {
        // Filled in by the opening, so it is read below only when the file is open.
        struct stat status;
        const descriptor file = open_log_for_reading(place, c.name, status);
        EXPECT_EQ(file.is_open(), c.opens) << c.name;
        if (file.is_open()) {
            EXPECT_TRUE(S_ISREG(status.st_mode));
        }
    }
}

TEST(WebFiles, ARangeIsOneSpanOfBytesOrIgnored)
{
    // Valid offsets run from 0 to 999. An end past them is cut back: 990-5000 gives the 10 bytes
    // from 990, and a suffix of 5000 gives all 1000. A span starting at 1000 or later is
    // unsatisfiable, while a malformed one counts as no range at all.
    constexpr std::uint64_t SIZE = 1000;
    struct {
        const char *header;
        range_answer answer;
        std::uint64_t first;
        std::uint64_t length;
    } const cases[] = {
        {nullptr, range_answer::whole, 0, 0},
        {"bytes=0-99", range_answer::part, 0, 100},
        {"bytes=900-", range_answer::part, 900, 100},
        {"bytes=999-999", range_answer::part, 999, 1},
        {"bytes=990-5000", range_answer::part, 990, 10},
        {"bytes=-10", range_answer::part, 990, 10},
        {"bytes=-5000", range_answer::part, 0, 1000},
        {"BYTES=1-1", range_answer::part, 1, 1},
        {"bytes= 5-6 ", range_answer::part, 5, 2},
        {"bytes=1000-", range_answer::unsatisfiable, 0, 0}, // what was appended, when nothing was
        {"bytes=5000-6000", range_answer::unsatisfiable, 0, 0},
        {"bytes=-0", range_answer::unsatisfiable, 0, 0},
        {"bytes=0-1,5-6", range_answer::whole, 0, 0},
        {"bytes=9-5", range_answer::whole, 0, 0},
        {"bytes=a-5", range_answer::whole, 0, 0},
        {"bytes=+1-5", range_answer::whole, 0, 0},
        {"bytes=99999999999999999999-", range_answer::whole, 0, 0},
        {"lines=1-5", range_answer::whole, 0, 0},
        {"bytes=", range_answer::whole, 0, 0},
    };
    for (const auto &c : cases) {
        byte_range range;
        EXPECT_EQ(read_range(c.header, SIZE, range), c.answer) << (c.header ? c.header : "(none)");
        // Only a part has a span to compare; the zeros in the other rows are fillers.
        if (c.answer == range_answer::part) {
            EXPECT_EQ(range.first, c.first) << c.header;
            EXPECT_EQ(range.length, c.length) << c.header;
        }
    }
    // With size 0 even offset 0 lies past the end, so the range that would fit every other log
    // cannot be met.
    byte_range range;
    EXPECT_EQ(read_range("bytes=0-", 0, range), range_answer::unsatisfiable) << "an empty log has no bytes to give";
}

} // namespace
