// A board's bytes as readings: one raw byte a reading, or one number a text line, the lines that
// are not a reading kept by their cause for the messages.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "acquisition/reading_account.h"
#include "acquisition/stream_options.h"

// Why a text line is not a reading.
enum class line_fault { not_a_number, above_range, several_numbers, no_field };
constexpr std::size_t LINE_FAULTS = 4;

struct line_verdict {
    int reading = -1;             // 0 to the full scale; -1 when the line is not a reading
    line_fault fault{};           // why not
    unsigned long number = 0;     // above_range: the number; several_numbers: how many numbers
};

// One line without its LF (a CR before it, and blanks around it, allowed).
line_verdict judge_line(std::string_view line, const stream_options &options);

// The lines of one fault since the fault was last reported.
struct rejected_lines {
    std::size_t count = 0;
    std::string newest;       // as the board sent it, without its line end
    unsigned long detail = 0; // the newest's line_verdict::number
};

class stream_parser {
public:
    using steady = std::chrono::steady_clock;

    stream_parser(bool text, const stream_options &options) : text_(text), options_(options) {}

    // Adds every complete reading in these bytes, which arrived at the moment given, to readings.
    void feed(const unsigned char *bytes, std::size_t count, steady::time_point arrived, chunk_readings &readings);

    // Drops a line torn by a lost connection.
    void restart_line()
    {
        line_length_ = 0;
        line_too_long_ = false;
    }

    // The lines of this fault since the last call.
    rejected_lines take_rejected(line_fault fault);
    // The last three lines above the full scale came within the window.
    bool above_range_again_and_again(steady::duration window) const;
    // The largest number above the full scale so far.
    unsigned long highest_above_range() const { return highest_above_range_; }

    // True once, for a raw stream whose first bytes look like decimal text lines.
    bool take_text_hint();

private:
    static constexpr std::size_t LONGEST_LINE = 256;
    static constexpr std::size_t BURST = 3;

    void take_text_byte(unsigned char byte, steady::time_point arrived, chunk_readings &readings);
    void end_line(steady::time_point arrived, chunk_readings &readings);
    void reject_line(const line_verdict &verdict, std::string_view shown, steady::time_point arrived);
    void watch_first_bytes(unsigned char byte);

    const bool text_;
    const stream_options options_;
    char line_[LONGEST_LINE];
    std::size_t line_length_ = 0;
    bool line_too_long_ = false;

    std::array<rejected_lines, LINE_FAULTS> rejected_{};
    std::array<steady::time_point, BURST> above_range_at_{};
    std::size_t above_range_lines_ = 0;
    unsigned long highest_above_range_ = 0;

    std::size_t first_bytes_seen_ = 0;
    bool first_bytes_textual_ = true;
    bool first_bytes_have_newline_ = false;
    bool hint_given_ = false;
};
