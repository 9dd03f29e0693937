/*
 * Checks that a flux sample written as a log line reads back as the same sample, and that text off
 * the format is refused. A round trip formats the sample into a buffer, parses the text without
 * its newline into a zeroed sample and compares the two. A table of near misses goes both through
 * the free function and through a parser object that carries the last date from line to line. The
 * remaining tests cover the optional fourth field, a board's own value, whose width follows from
 * its range.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sample/log_line.h"
#include "sample_fixture.h"

namespace {

// Compares the bytes of the whole objects, so fields that parsing leaves alone count too. That is
// why the samples to be filled are zeroed first.
bool same(const flux_sample &a, const flux_sample &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(LogLine, RoundTripFromSampleToLineAndBack)
{
    const flux_sample cases[] = {
        make_sample(2005, 7, 14, 9, 5, 3, 27, 131), make_sample(2006, 1, 1, 0, 0, 0, 0, 0),
        make_sample(2026, 12, 31, 23, 59, 59, 99, 255), make_sample(2024, 2, 29, 12, 0, 0, 1, 7),
        make_sample(2000, 2, 29, 23, 59, 60, 50, 100), // a leap second, as the clock may give it
        make_sample(9999, 12, 31, 1, 2, 3, 4, 5),
    };
    for (const flux_sample &sample : cases) {
        char line[LOG_LINE_SIZE];
        const int length = format_log_line(sample, line);
        // The returned length includes the newline: 26 characters and one more. A wrong length
        // ends the test here, before the view below takes SAMPLE_LINE_LENGTH characters from the
        // buffer.
        ASSERT_EQ(length, static_cast<int>(SAMPLE_LINE_LENGTH) + 1) << line;
        flux_sample back{};
        EXPECT_EQ(parse_log_line(std::string_view(line, SAMPLE_LINE_LENGTH), back), log_line_kind::sample) << line;
        EXPECT_TRUE(same(back, sample)) << line;
    }
}

TEST(LogLine, WhatIsNotASampleLine)
{
    // The order of the rows matters to the shared parser. 2005-02-29 comes twice running, so a
    // refused date remembered as good would let the second one through, and 2008-02-29 right after
    // it must be judged by its own year.
    struct {
        const char *line;
        log_line_kind kind;
    } const cases[] = {
        {"2005-07-14 09:05:03:27 131\r", log_line_kind::sample}, // copied through DOS
        {"-----------", log_line_kind::separator},
        {"-----------\r", log_line_kind::separator},
        {"----------", log_line_kind::other},
        {"", log_line_kind::other},
        {"2005-07-14 09:05:03.27 131", log_line_kind::other}, // a point before the hundredths
        {"2005-07-14 9:05:03:27 131", log_line_kind::other},
        {"2005-07-14 09:05:03:27 131 ", log_line_kind::other},
        {"2005-07-14 09:05:03:27 256", log_line_kind::other},
        {"2005-07-14 24:00:00:00 100", log_line_kind::other},
        {"2005-07-14 09:05:03:28 132", log_line_kind::sample}, // its date known from the line before
        {"2005-07-14 23:60:00:00 100", log_line_kind::other},
        {"2005-13-14 09:05:03:27 131", log_line_kind::other},
        {"2005-02-29 09:05:03:27 131", log_line_kind::other}, // not a leap year
        {"2005-02-29 09:05:03:28 131", log_line_kind::other},
        {"2008-02-29 09:05:03:28 131", log_line_kind::sample},
        {"2005-04-31 09:05:03:27 131", log_line_kind::other},
        {"2005-07-00 09:05:03:27 131", log_line_kind::other},
        {"2005-07-14 09:05:03:27 -31", log_line_kind::other},
        {"2005-07-14T09:05:03:27 131", log_line_kind::other},
    };
    // Each line alone, and all in turn through one parser, which remembers the date of the line before.
    log_line_parser in_turn;
    for (const auto &c : cases) {
        flux_sample alone{}, parsed{};
        EXPECT_EQ(parse_log_line(c.line, alone), c.kind) << '"' << c.line << '"';
        EXPECT_EQ(in_turn.parse(c.line, parsed), c.kind) << '"' << c.line << '"';
        // Refused lines are compared as well: both ways must leave the same bytes, whatever the
        // earlier rows left in the parser.
        EXPECT_TRUE(same(parsed, alone)) << '"' << c.line << '"';
    }
}

flux_sample from_board(flux_sample sample, int full, int full_scale)
{
    sample.full = static_cast<uint16_t>(full);
    sample.full_scale = static_cast<uint16_t>(full_scale);
    return sample;
}

// A board's value after the flux, as wide as its range; read back, the range is only its width.
TEST(LogLine, ABoardsOwnValueIsAFourthFieldAsWideAsItsRange)
{
    const flux_sample reading = make_sample(2026, 12, 24, 10, 15, 3, 27, 131);
    // The digits of full_scale set the width: 7 of 4095 prints as 0007, 300 of 500 as 300. The
    // range itself is not in the line, so three digits read back as 999, four as 9999 and five as
    // 65535, because 99999 does not fit in 16 bits.
    struct {
        int full;
        int full_scale;
        const char *line;
        int widest; // what reading the line back gives as full_scale
    } const cases[] = {
        {526, 1023, "2026-12-24 10:15:03:27 131 0526\n", 9999},
        {2104, 4095, "2026-12-24 10:15:03:27 131 2104\n", 9999},
        {7, 4095, "2026-12-24 10:15:03:27 131 0007\n", 9999},
        {300, 500, "2026-12-24 10:15:03:27 131 300\n", 999},
        {65535, 65535, "2026-12-24 10:15:03:27 131 65535\n", 65535},
        {0, 65535, "2026-12-24 10:15:03:27 131 00000\n", 65535},
        {200, 255, "2026-12-24 10:15:03:27 131\n", 0}, // an 8-bit range has no value of its own
        {0, 0, "2026-12-24 10:15:03:27 131\n", 0},
    };
    for (const auto &c : cases) {
        char line[LOG_LINE_SIZE];
        const int length = format_log_line(from_board(reading, c.full, c.full_scale), line);
        EXPECT_EQ(std::string(line, static_cast<std::size_t>(length)), c.line);
        flux_sample back{};
        const std::string_view text(line, static_cast<std::size_t>(length) - 1);
        ASSERT_EQ(parse_log_line(text, back), log_line_kind::sample) << line;
        // Where no fourth field was printed, both board values come back as zero, so the 200 of
        // 255 is lost; 0 of 65535 is printed and keeps its range.
        EXPECT_TRUE(same(back, from_board(reading, c.widest == 0 ? 0 : c.full, c.widest))) << line;
    }
}

// The field must be one space and then three to five digits of at most 65535: 05 is too short,
// 052600 too long and 65536 one too many. A good fourth field does not rescue a flux of 256.
TEST(LogLine, AFourthFieldOutOfPlaceIsNotASampleLine)
{
    const char *const cases[] = {
        "2026-12-24 10:15:03:27 131 ",        "2026-12-24 10:15:03:27 131 05",
        "2026-12-24 10:15:03:27 131 052x",    "2026-12-24 10:15:03:27 131  526",
        "2026-12-24 10:15:03:27 131 -526",    "2026-12-24 10:15:03:27 131 052600",
        "2026-12-24 10:15:03:27 131 65536",   "2026-12-24 10:15:03:27 131\t0526",
        "2026-12-24 10:15:03:27 131 0526 ",   "2026-12-24 10:15:03:27 131 0526 0526",
        "2026-12-24 10:15:03:27 256 0526",    "2026-12-24 10:15:03:27 13 00526",
    };
    for (const char *line : cases) {
        flux_sample sample{};
        EXPECT_EQ(parse_log_line(line, sample), log_line_kind::other) << '"' << line << '"';
    }
    flux_sample sample{};
    EXPECT_EQ(parse_log_line("2026-12-24 10:15:03:27 131 0526\r", sample), log_line_kind::sample)
        << "copied through DOS";
}

} // namespace
