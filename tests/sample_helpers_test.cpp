/*
 * Compares small helpers with expected results: the text of a stamp, the reduction of readings to
 * one range per column, and lines written to stderr. The stderr tests swap or close descriptor 2
 * for the whole process and put it back afterwards, so nothing else should write there meanwhile.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "sample/column_envelope.h"
#include "sample/stamp_text.h"
#include "sample/stderr_line.h"

namespace {

TEST(IsoTime, WritesTheStampAndItsOffset)
{
    struct {
        // The initialisers follow the struct's field order, not reading order: {2026, 23, 12} is
        // year, day, month and {15, 10, 27, 3} is minute, hour, hundredths, second, giving
        // 12-23T10:15:03.27.
        flux_sample sample;
        int offset;
        const char *text;
    } const cases[] = {
        {{{2026, 23, 12}, {15, 10, 27, 3}, 131}, 0, "2026-12-23T10:15:03.27+00:00"},
        {{{2005, 14, 7}, {5, 9, 0, 3}, 0}, 7200, "2005-07-14T09:05:03.00+02:00"},
        {{{1999, 1, 1}, {0, 0, 99, 59}, 0}, -(3 * 3600 + 1800), "1999-01-01T00:00:59.99-03:30"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(iso_time(c.sample, c.offset), c.text);
}

TEST(ColumnEnvelope, KeepsEachColumnsFirstPlaceLowestAndHighest)
{
    struct reading {
        std::int64_t at;
        int flux;
    };
    struct {
        std::vector<reading> readings;
        std::vector<column_envelope> columns;
    } const cases[] = {
        {{{0, 5}, {1, 9}, {2, 1}}, {{0, 0, 1, 9}}},
        {{{0, 5}, {50, 7}, {99, 3}}, {{0, 0, 5, 5}, {5, 50, 7, 7}, {9, 99, 3, 3}}},
        {{{-20, 4}, {100, 8}, {150, 6}}, {{0, -20, 4, 4}, {9, 100, 6, 8}}}, // outside: the nearer end
    };
    for (const auto &c : cases) {
        // Ten columns over 0 to 100, ten wide each: 50 falls in column 5 and 99 in column 9.
        // Columns without readings are left out, and a place outside keeps its own value as
        // first_at, such as -20 in column 0.
        envelope_reducer reducer(0, 100, 10);
        for (const reading &r : c.readings)
            reducer.add(r.at, r.flux);
        const auto &got = reducer.columns();
        ASSERT_EQ(got.size(), c.columns.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].column, c.columns[i].column);
            EXPECT_EQ(got[i].first_at, c.columns[i].first_at);
            EXPECT_EQ(got[i].lowest, c.columns[i].lowest);
            EXPECT_EQ(got[i].highest, c.columns[i].highest);
        }
    }
}

// What the line writers put on stderr, each call read back as the one write it must be.
std::vector<std::string> writes_of(void (*say)())
{
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    const int saved = dup(STDERR_FILENO);
    dup2(ends[1], STDERR_FILENO);
    // Nothing reads until say returns, so its output must fit in the pipe or the write would
    // block.
    say();
    dup2(saved, STDERR_FILENO);
    close(saved);
    // Both write ends must be gone, this one and the copy on descriptor 2, or the read loop would
    // never see the end.
    close(ends[1]);
    std::vector<std::string> writes;
    char buffer[PIPE_BUF];
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;)
        writes.emplace_back(buffer, static_cast<std::size_t>(got));
    close(ends[0]);
    return writes;
}

TEST(StderrLine, EachLineGoesOutWholeInOneWrite)
{
    struct {
        void (*say)();
        const char *line;
    } const cases[] = {
        {[] { write_stderr_line("vantor: lost /dev/ttyS0"); }, "vantor: lost /dev/ttyS0\n"},
        {[] { say_on_stderr("vantor: closed %s; %ld readings", "flux.log", 3L); }, "vantor: closed flux.log; 3 readings\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(writes_of(c.say), std::vector<std::string>{c.line});
}

TEST(StderrLine, ALineLongerThanAnyPathIsNotCutShort)
{
    std::string said;
    // A read returns at most PIPE_BUF bytes, so the 6001 bytes may come back in pieces.
    for (const std::string &part : writes_of([] { say_on_stderr("%s", std::string(6000, 'x').c_str()); }))
        said += part;
    EXPECT_EQ(said, std::string(6000, 'x') + "\n");
}

TEST(StderrLine, AClosedStderrIsIgnored)
{
    const int saved = dup(STDERR_FILENO);
    // A file opened while descriptor 2 is free could take that number. The test passes if both
    // calls simply return.
    close(STDERR_FILENO);
    write_stderr_line("vantor: nobody reads this");
    say_on_stderr("vantor: %s", "nor this");
    dup2(saved, STDERR_FILENO);
    close(saved);
}

} // namespace
