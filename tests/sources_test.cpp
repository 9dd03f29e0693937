/*
 * Checks the converter sources from the setting string to the reading a tick gets. Setting strings
 * are parsed and opened, or refused with an error and a way out; stream bytes then go through the
 * parser, which makes readings or rejected lines, and the reading account, which decides what a
 * tick may take and for how long. Boards are played on a simulated clock for exact tick results,
 * and on a real pseudo-terminal or TCP connection to cover the reading thread, where results have
 * to be waited for. File and simulator sources are read directly. The claimed converter is shared
 * by the whole process, so tests that claim one release it again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "acquisition/converter_port.h"
#include "acquisition/reading_account.h"
#include "acquisition/source_serial.h"
#include "acquisition/source_tcp.h"
#include "acquisition/stream_parser.h"
#include "acquisition/stream_reader.h"
#include "board_fixture.h"
#include "file_fixture.h"

namespace {

using std::chrono::milliseconds;

// Each row gives a setting and a part of the expected error and way out. Both are searched for
// anywhere in the text, so an empty way_out asks for nothing. Rows stop at different stages: some
// fail while the string is parsed, others only once the device, host or file is tried.
TEST(SourceSetting, RefusalsSayWhatWhyAndWhatToDo)
{
    temp_dir dir;
    write_file(dir.file("empty"), "");
    write_file(dir.file("separators"), "-----------\n-----------\n");
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. A source
    // that opened it without first looking at what it is could hang the test instead of failing
    // it.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    {
        std::FILE *sparse = std::fopen(dir.file("huge").c_str(), "w");
        // Extending the file by ftruncate gives it a length of 65 MiB without writing that much
        // data. It is just over the limit of 64 MiB, so the refusal has to come from the size.
        ASSERT_EQ(ftruncate(fileno(sparse), 65L * 1024 * 1024), 0);
        std::fclose(sparse);
    }
    struct {
        std::string setting;
        std::string error; // empty: the source opens
        std::string way_out;
    } const cases[] = {
        {"sim", "", ""},
        {"sim:42", "", ""},
        {"sim:forty", "simulator seed 'forty' is not a number", ""},
        {"bogus",
         "VANTOR_SOURCE=bogus is not understood (use parport[:DEV], ioport, "
         "serial:DEV[@BAUD][,text|,raw][,mean][,max=N][,field=K], tcp:HOST:PORT[,text|,raw][,mean][,max=N][,field=K], "
         "file:PATH, sim[:SEED])",
         ""},
        {"simulator", "VANTOR_SOURCE=simulator is not understood", ""},
        {"parport:/nonexistent/parport9", "cannot open converter /nonexistent/parport9: No such file or directory",
         "sudo modprobe ppdev parport_pc"},
        {"serial:", "no serial device given", ""},
        {"serial:/dev/ttyUSB0@fast",
         "serial speed 'fast' is not one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, "
         "921600",
         ""},
        {"serial:/dev/ttyUSB0@12345", "serial speed '12345' is not one of 1200,", ""},
        {"serial:/dev/ttyUSB0,txt", "option 'txt' is not known (options: text, raw, mean, max=N, field=K)", ""},
        {"serial:/dev/ttyUSB0@9600,text@9600", "the serial speed is given twice", ""},
        {"serial:/dev/ttyUSB0,max=0", "max=0 is not a whole number from 1 to 65535", ""},
        {"serial:/dev/ttyUSB0,max=65536", "max=65536 is not a whole number from 1 to 65535", ""},
        {"serial:/dev/ttyUSB0,max=", "max= is not a whole number from 1 to 65535", ""},
        {"serial:/dev/ttyUSB0,field=17", "field=17 is not a whole number from 1 to 16", ""},
        {"serial:/dev/ttyUSB0,max=1023,text,max=4095", "option 'max' is given twice", ""},
        {"serial:/dev/ttyUSB0,raw,max=1023", "max= reads text lines, and raw reads bytes: drop one of them", ""},
        {"serial:/dev/ttyUSB0,field=2,raw", "field= reads text lines, and raw reads bytes", ""},
        {"serial:/dev/ttyUSB0,text,raw", "text and raw exclude each other", ""},
        {"serial:/nonexistent/tty", "cannot open converter /nonexistent/tty: No such file or directory",
         "ls /dev/serial/by-id/"},
        {"serial:/dev/null", "cannot open converter /dev/null: Inappropriate ioctl for device (not a serial line?)",
         "ls /dev/serial/by-id/"},
        {"tcp:", "give the board's host and port", ""},
        {"tcp:board", "give the board's host and port", ""},
        {"tcp:board:http", "port 'http' is not a number from 1 to 65535", ""},
        {"tcp:board:70000", "port '70000' is not a number from 1 to 65535", ""},
        {"tcp:board:5000,bytes", "option 'bytes' is not known (options: text, raw, mean, max=N, field=K)", ""},
        {"tcp:board:5000,raw,max=1023", "max= reads text lines, and raw reads bytes", ""},
        {"tcp:no-such-board.invalid:5000", "cannot find converter board no-such-board.invalid: ",
         "give its address, e.g. tcp:192.168.1.50:5000"},
        {"tcp:127.0.0.1:1", "cannot connect to converter board at 127.0.0.1:1: Connection refused",
         "listening on port 1?"},
        {"file:", "no path given", ""},
        {"file:/nonexistent/bytes", "cannot open converter file /nonexistent/bytes: No such file or directory", ""},
        {"file:" + dir.file("empty"), "the file is empty", "a regular file of up to 64 MiB"},
        {"file:" + dir.file("separators"), ": the station log holds no readings", "a station log with readings"},
        {"file:" + dir.path(), ": it is a directory", "a regular file"},
        {"file:" + dir.file("fifo"), ": it is a FIFO", "a regular file"},
        {"file:/dev/zero", "cannot open converter file /dev/zero: it is a device", "a regular file"},
        {"file:" + dir.file("huge"), ": it is larger than 64 MiB", ""},
    };
    for (const auto &c : cases) {
        const source_opening opening = open_converter_source(c.setting.c_str());
        // An opening holds either a source or an error. An empty expected error means that the
        // source must be there; the other rows require it to be null as well as the right words.
        if (c.error.empty()) {
            EXPECT_NE(opening.source, nullptr) << c.setting << ": " << opening.error;
            continue;
        }
        EXPECT_EQ(opening.source, nullptr) << c.setting;
        EXPECT_NE(opening.error.find(c.error), std::string::npos) << c.setting << " gave: " << opening.error;
        EXPECT_NE(opening.way_out.find(c.way_out), std::string::npos) << c.setting << " gave: " << opening.way_out;
    }
}

TEST(SourceSetting, UnsetMeansTheFirstParallelPort)
{
    // With such a port present, the opening could succeed or fail for another reason, so the
    // expected error holds only on a machine without one.
    if (std::filesystem::exists("/dev/parport0"))
        GTEST_SKIP() << "this machine has a parallel port";
    // An unset variable, an empty one and a bare "parport" must all lead to the same default
    // device. The cast gives the list one element type, as nullptr alone has a type of its own.
    for (const char *setting : {static_cast<const char *>(nullptr), "", "parport"}) {
        const source_opening opening = open_converter_source(setting);
        EXPECT_EQ(opening.source, nullptr);
        EXPECT_NE(opening.error.find("cannot open converter /dev/parport0: "), std::string::npos) << opening.error;
    }
}

TEST(SourceSetting, AcquirePortGivesOneLineWithTheWaysOut)
{
    struct {
        const char *setting;
        std::string line;
    } const cases[] = {
        {"parport:/nonexistent/parport9",
         "vantor: cannot open converter /nonexistent/parport9: No such file or directory (load the kernel's "
         "parallel-port driver: sudo modprobe ppdev parport_pc; or set VANTOR_SOURCE=sim to run on the built-in "
         "simulator)"},
        {"bo\ngus\x1b", "vantor: VANTOR_SOURCE=bo\\ngus\\x1B is not understood"},
        {"sim:x\ty", "vantor: simulator seed 'x\\ty' is not a number (VANTOR_SOURCE=sim:SEED) (set VANTOR_SOURCE=sim"},
    };
    for (const auto &c : cases) {
        // acquire_port joins the error and the ways out into a single line, or returns an empty
        // string on success. Control characters from the setting are escaped, so the newline in
        // "bo\ngus" can't break the line and the escape byte can't reach a terminal as it is.
        const std::string line = acquire_port(c.setting);
        EXPECT_EQ(line.rfind(c.line, 0), 0u) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
    // The settings tried above all failed, so no converter is claimed and a read must answer
    // NO_READING instead of using a source that isn't there.
    EXPECT_EQ(read_converter(), NO_READING) << "no source claimed gives no reading";
    EXPECT_EQ(acquire_port("sim"), "");
    // The claimed source outlives this test unless it is given back, and later tests expect to
    // begin without one.
    release_port();
}

// The speed may follow the device or any option. max= and field= imply text lines, so those rows
// expect stream_kind::text without the word. The speed is what follows the last @, because device
// names can hold one themselves: usb-board@if00@19200 is the device usb-board@if00 at 19200 baud.
TEST(StreamSetting, DeviceSpeedOptionsInAnyOrder)
{
    struct {
        std::string argument;
        std::string device;
        long baud;
        stream_kind kind;
        bool mean;
        int full_scale;
        int field;
    } const cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0", 9600, stream_kind::undecided, false, 255, 0},
        {"/dev/ttyUSB0@115200", "/dev/ttyUSB0", 115200, stream_kind::undecided, false, 255, 0},
        {"/dev/ttyACM0,text", "/dev/ttyACM0", 9600, stream_kind::text, false, 255, 0},
        {"/dev/ttyACM0,raw", "/dev/ttyACM0", 9600, stream_kind::raw, false, 255, 0},
        {"/dev/ttyACM0@57600,text", "/dev/ttyACM0", 57600, stream_kind::text, false, 255, 0},
        {"/dev/ttyACM0,text@57600", "/dev/ttyACM0", 57600, stream_kind::text, false, 255, 0},
        {"/dev/ttyACM0,mean,text", "/dev/ttyACM0", 9600, stream_kind::text, true, 255, 0},
        {"/dev/ttyACM0@230400,mean", "/dev/ttyACM0", 230400, stream_kind::undecided, true, 255, 0},
        {"/dev/ttyACM0,max=1023", "/dev/ttyACM0", 9600, stream_kind::text, false, 1023, 0},
        {"/dev/ttyACM0,field=2,mean,max=4095@115200", "/dev/ttyACM0", 115200, stream_kind::text, true, 4095, 2},
        {"/dev/serial/by-id/usb-board@if00@19200", "/dev/serial/by-id/usb-board@if00", 19200, stream_kind::undecided,
         false, 255, 0},
    };
    for (const auto &c : cases) {
        serial_setting setting;
        std::string error;
        ASSERT_TRUE(parse_serial_setting(c.argument, setting, error)) << c.argument << ": " << error;
        EXPECT_EQ(setting.device, c.device);
        EXPECT_EQ(setting.baud, c.baud);
        EXPECT_EQ(setting.options.kind, c.kind) << c.argument;
        EXPECT_EQ(setting.options.mean, c.mean) << c.argument;
        EXPECT_EQ(setting.options.full_scale, c.full_scale) << c.argument;
        EXPECT_EQ(setting.options.field, c.field) << c.argument;
    }
    // The port follows the last colon, so "::1:5000" gives the host ::1 even without brackets;
    // where brackets are used, they are taken off.
    struct {
        std::string argument;
        std::string host;
        std::string port;
        stream_kind kind;
        bool mean;
    } const network[] = {
        {"board.local:5000", "board.local", "5000", stream_kind::undecided, false},
        {"192.168.1.50:23,text", "192.168.1.50", "23", stream_kind::text, false},
        {"[::1]:5000,mean,raw", "::1", "5000", stream_kind::raw, true},
        {"::1:5000,field=3", "::1", "5000", stream_kind::text, false},
    };
    for (const auto &c : network) {
        tcp_setting setting;
        std::string error;
        ASSERT_TRUE(parse_tcp_setting(c.argument, setting, error)) << c.argument << ": " << error;
        EXPECT_EQ(setting.host, c.host);
        EXPECT_EQ(setting.port, c.port);
        EXPECT_EQ(setting.options.kind, c.kind) << c.argument;
        EXPECT_EQ(setting.options.mean, c.mean) << c.argument;
    }
}

TEST(StreamParser, WhatALineIs)
{
    // These must be declared before the table, whose rows refer to them without copying. A default
    // stream_options has the range 0 to 255 and no chosen field, so a line then has to hold
    // exactly one number.
    stream_options one;
    stream_options ten_bits;
    ten_bits.full_scale = 1023;
    stream_options second;
    second.field = 2;
    const line_fault not_a_number = line_fault::not_a_number, above = line_fault::above_range,
                     several = line_fault::several_numbers, no_field = line_fault::no_field;
    struct {
        const char *line;
        const stream_options &options;
        int reading; // -1: the fault
        line_fault fault;
        // What goes with the fault: the number that was too large, the count of numbers for
        // several_numbers, and 0 for the others. Very large numbers are capped, so 99999999999 is
        // reported as 999999999 instead of overflowing.
        unsigned long number;
    } const cases[] = {
        {"12", one, 12, {}, 0},
        {" 7 \t", one, 7, {}, 0},
        {"0255", one, 255, {}, 0},
        {"256", one, -1, above, 256},
        {"99999999999", one, -1, above, 999999999},
        {"1023", ten_bits, 1023, {}, 0},
        {"1024", ten_bits, -1, above, 1024},
        {"abc", one, -1, not_a_number, 0},
        {"-5", one, -1, not_a_number, 0},
        {"1.5", one, -1, not_a_number, 0},
        {"901,100", one, -1, several, 2},
        {"901, 100; 7", one, -1, several, 3},
        {"901,100,", one, -1, several, 2},
        {"901,,100", one, -1, not_a_number, 0},
        {"A0 512", one, -1, not_a_number, 0},
        {"901,100", second, 100, {}, 0},
        {"901\t100\tV", second, 100, {}, 0},
        {"901  100", second, 100, {}, 0},
        {"901;300", second, -1, above, 300},
        {"901,abc", second, -1, not_a_number, 0},
        {"901", second, -1, no_field, 0},
    };
    for (const auto &c : cases) {
        // Separators decide much of this. A run of blanks is one separator, so field 2 of "901
        // 100" is 100, and one at the end adds nothing, so "901,100," holds 2 numbers. Two commas
        // enclose an empty field, which makes "901,,100" not a number. With a field chosen, only
        // that field has to be readable.
        const line_verdict verdict = judge_line(c.line, c.options);
        EXPECT_EQ(verdict.reading, c.reading) << c.line;
        // A good reading leaves the fault and its number without meaning, so they are compared
        // only in rows that expect a fault.
        if (c.reading < 0) {
            EXPECT_EQ(verdict.fault, c.fault) << c.line;
            EXPECT_EQ(verdict.number, c.number) << c.line;
        }
    }
}

TEST(StreamParser, LinesAcrossChunksAndRawBytes)
{
    const auto now = std::chrono::steady_clock::now();
    // Gives each call its own chunk_readings, so counts and sums belong to that chunk alone, while
    // the parser keeps an unfinished line from one call to the next.
    const auto feed = [&](stream_parser &parser, const std::string &bytes) {
        chunk_readings readings;
        parser.feed(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), now, readings);
        return readings;
    };
    stream_parser text(true, stream_options{});
    chunk_readings got = feed(text, "12\n\n  \r\n4");
    EXPECT_EQ(got.count, 1u) << "a blank line is nothing, a partial line waits for its end";
    // The first bytes finish the "4" left over from the previous chunk, which makes 45 and not 5.
    // The 300 nines that follow are too long to be a line with a number, so they are counted as
    // rejected and not as a reading.
    got = feed(text, "5\r\n" + std::string(300, '9') + "\n");
    EXPECT_EQ(got.count, 1u);
    EXPECT_EQ(got.newest, 45);
    const rejected_lines rejected = text.take_rejected(line_fault::not_a_number);
    EXPECT_EQ(rejected.count, 1u) << "a line too long for any reading";
    EXPECT_EQ(rejected.newest.size(), 259u) << "kept as far as it was read, and marked cut";
    // Taking the rejected lines also clears them, so whoever reports them can't report the same
    // lines twice.
    EXPECT_EQ(text.take_rejected(line_fault::not_a_number).count, 0u) << "taken";
    EXPECT_TRUE(feed(text, "300\n").ends_unreadable) << "the board's value is above the range now";

    stream_parser raw(false, stream_options{});
    // The length has to be given: built from the literal alone, the string would end at the
    // leading zero byte. The sum is 0 + 255 + 10, the newline counting as 10.
    got = feed(raw, std::string("\x00\xff\n", 3));
    EXPECT_EQ(got.count, 3u) << "every byte a reading, the newline too";
    EXPECT_EQ(got.sum, 265u);
    EXPECT_FALSE(raw.take_text_hint());
    stream_parser printed(false, stream_options{});
    // The first feed holds 9 bytes and the second 7, so the hint comes once 16 have been seen,
    // counted across chunks.
    feed(printed, "123\r\n45\r\n");
    EXPECT_FALSE(printed.take_text_hint()) << "too few bytes to judge";
    feed(printed, "67\r\n8\r\n");
    EXPECT_TRUE(printed.take_text_hint());
    EXPECT_FALSE(printed.take_text_hint()) << "said once";
    stream_parser digits(false, stream_options{});
    // These 19 bytes are more than the 16 that were enough above, and each is a digit. Only the
    // absence of line ends keeps the hint away.
    feed(digits, "0123456789012345678");
    EXPECT_FALSE(digits.take_text_hint()) << "raw readings of 48 to 57 have no line ends";
}

// Splits an expected message into the pieces that must appear in it: "a|b" gives "a" and "b", and
// a text without a bar gives itself. The piece after the last bar is added outside the loop, so
// the result has at least one element.
std::vector<std::string> split_at_bars(const std::string &parts)
{
    std::vector<std::string> split;
    std::size_t begin = 0;
    for (std::size_t bar; (bar = parts.find('|', begin)) != std::string::npos; begin = bar + 1)
        split.push_back(parts.substr(begin, bar - begin));
    split.push_back(parts.substr(begin));
    return split;
}

std::string line(int value)
{
    return std::to_string(value) + "\n";
}

// Boards as they are, played on the test's clock against the reader's rules: what each tick gets,
// and every line said. Ticks fall at the middle of each interval.
TEST(Boards, WhatTheTicksGetAndWhatIsSaid)
{
    // The advice names 500 because 300, 400 and 500 are the ramp's first three numbers above 255,
    // and the third is what pauses sampling. Later, larger numbers don't change a message already
    // said.
    const std::string ten_bit_advice = "vantor: /dev/ttyUSB0 sends numbers up to 500, above 255: for a 10-bit "
                                       "converter use serial:/dev/ttyUSB0,text,max=1023 (or send analogRead(A0) >> 2); "
                                       "sampling paused";
    const std::string found_text = "vantor: /dev/ttyUSB0 sends text lines; reading them as numbers (add ,raw to read bytes)";
    const std::string found_raw =
        "vantor: /dev/ttyUSB0 sends raw bytes; reading each byte as a reading (add ,text to read lines)";
    const std::vector<int> ramp = {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1023};
    const auto ramp_line = [&](int n) { return line(ramp[static_cast<std::size_t>(n)]); };
    // Never three within a minute: at 0.2 s, 30 s, 91 s and 100 s.
    const auto stray_now_and_then = [](int n) {
        // Four numbers lie above 255 and the rest run from 100 to 199. The 999 is reported at once
        // and the 300 has to wait for its minute to pass. The 555 and 777 then share one report of
        // 2 lines that quotes the newer.
        return n == 2 ? line(999) : n == 300 ? line(300) : n == 910 ? line(555) : n == 1000 ? line(777)
                                                                                          : line(100 + n % 100);
    };
    struct {
        const char *what;
        std::string options;
        // What the board does and when, in milliseconds from the start. every(start, step, count,
        // make) repeats an event and hands make the numbers from 0 to count - 1, so every(0, 100,
        // 12, ramp_line) sends one number of the ramp every 100 ms until 1100 ms.
        std::vector<board_event> board;
        int interval_ms;
        // Divided by the interval, this gives the number of ticks the row must account for: 1600
        // ms at 100 ms is 16 ticks, and "0 25 50 75 100 125 150 174 199 224 249 255*3 -*2" is 11 +
        // 3 + 2.
        int until_ms;
        // A "-" is a tick without a reading, and "*N" repeats what stands before it. Numbers are
        // already scaled to 0-255: with max=1023 the 600 becomes 600 * 255 / 1023 = 149.56, so
        // 150, and the 700 becomes 174.49, so 174.
        std::string ticks; // "#": any reading
        std::vector<std::string> said; // parts of each line said ("a|b"), in order, and nothing else
    } const cases[] = {
        {"max=1023 scales a 10-bit ramp to the station's 0-255", ",text,max=1023", every(0, 100, 12, ramp_line), 100,
         1600, "0 25 50 75 100 125 150 174 199 224 249 255*3 -*2", {}},
        {"the same ramp without max pauses at the third number above 255 and says what to set", "",
         every(0, 100, 11, ramp_line) + every(1100, 100, 9, [](int n) { return line(n * 10); }), 100, 2000,
         "- - 200 -*17",
         {found_text, "vantor: ignored 1 line from /dev/ttyUSB0 with a number above 255, e.g. \"300\"",
          ten_bit_advice}},
        {"a stray number above the range now and then only counts, reported at most once a minute, the newest "
         "quoted",
         ",text", every(0, 100, 1250, stray_now_and_then), 100, 125000, "#*2 - #*297 - #*609 - #*89 - #*249",
         {"vantor: ignored 1 line from /dev/ttyUSB0 with a number above 255, e.g. \"999\"",
          "vantor: ignored 1 line from /dev/ttyUSB0 with a number above 255, e.g. \"300\"",
          "vantor: ignored 2 lines from /dev/ttyUSB0 with a number above 255, e.g. \"777\""}},
        {"field=2 reads millis,value; lines without it are said", ",field=2",
         {{0, "1000,17\n"}, {100, "1100;18\n"}, {200, "1200\t19\r\n"}, {300, "1300 20\n"}, {400, "1400\n"},
          {500, "1500,abc\n"}},
         100, 800, "17 18 19 20*3 -*2",
         {"vantor: ignored 1 line from /dev/ttyUSB0 without a field 2, e.g. \"1400\"",
          "vantor: ignored 1 line from /dev/ttyUSB0 whose field 2 is not a number 0-255, e.g. \"1500,abc\""}},
        {"lines of several numbers are said with the way out, and nothing is sampled", "",
         every(0, 100, 3, [](int n) { return "90" + std::to_string(n) + ",10" + std::to_string(n) + "\n"; }), 100,
         6000, "-*60",
         {found_text,
          "vantor: ignored 3 lines from /dev/ttyUSB0: lines hold 2 numbers (e.g. \"902,102\"): choose one with "
          ",field=2, or send only the reading",
          "vantor: no reading yet from /dev/ttyUSB0 (opened at "}},
        {"mean averages the board's own numbers and scales them once", ",text,mean,max=1023",
         every(0, 100, 5, [](int) { return "100\n200\n"; }), 100, 900, "37*7 -*2", {}},
        {"text lines are found at the third, and those already read count", "",
         every(0, 100, 4, [](int n) { return std::to_string(12 + n) + "\r\n"; }), 100, 700, "- - 14 15*3 -",
         {found_text}},
        {"raw bytes are found at the first byte that cannot be in a line", "", {{0, "AB"}, {100, "\x01" "C"}}, 100,
         500, "- 67*3 -", {found_raw}},
        {"printable raw bytes are found raw 2 s after the first", "", every(0, 100, 26, [](int) { return "A"; }), 100,
         3000, "-*20 65*8 -*2", {found_raw}},
        {"a line a second is text though it has two lines at 2 s, and gives a sample every tick at 100 ms", "",
         every(0, 1000, 4, [](int n) { return line(10 * (n + 1)); }), 100, 6200, "-*20 30*10 40*30 -*2",
         {found_text, "vantor: no reading from /dev/ttyUSB0 since "}},
        {"forced text needs no finding", ",text", {{0, "5\n"}}, 100, 300, "5*3", {}},
        {"a text board at another speed sends bytes that make no number: said with the speeds to try, once a "
         "minute, and its first reading when the speed is right",
         ",text",
         every(0, 100, 700, [](int n) { return std::string(n % 7 == 0 ? "\xe6\x98\n" : "\xe6\x98\xf8\x80"); }) +
             every(70000, 100, 2, [](int n) { return line(n + 40); }),
         1000, 71000, "-*70 41",
         {"vantor: ignored 1 line from /dev/ttyUSB0 that is not a number 0-255",
          "vantor: | bytes from /dev/ttyUSB0 since | make no line that is a number; the board may send at another "
          "speed: try serial:/dev/ttyUSB0@9600 or serial:/dev/ttyUSB0@115200",
          "vantor: ignored | lines from /dev/ttyUSB0 that are not a number 0-255",
          "vantor: | bytes from /dev/ttyUSB0 since | make no line that is a number",
          "vantor: first reading from /dev/ttyUSB0 at "}},
        {"forced raw takes text as its bytes and hints at text", ",raw", {{0, "123\r\n45\r\n67\r\n89\r\n"}}, 100, 500,
         "10*5", {"vantor: what comes from /dev/ttyUSB0 looks like text lines: use serial:/dev/ttyUSB0,text"}},
        {"a board of 10 a second that stops leaves at most three repeats, and is said when it is back", ",text",
         every(0, 100, 10, [](int n) { return line(n + 1); }) + every(6000, 100, 2, [](int n) { return line(n + 11); }),
         100, 6200, "1 2 3 4 5 6 7 8 9 10*3 -*48 11 12",
         {"vantor: no reading from /dev/ttyUSB0 since ", "vantor: readings from /dev/ttyUSB0 again at | (paused 5 s)"}},
        {"16 readings every 16 ms, as USB delivers them, leave no tick without a sample", "",
         every(0, 16, 63,
               [](int n) {
                   // One delivery carries 16 lines, about 1000 readings a second. The last comes
                   // at 992 ms and still serves the ticks at 1050 and 1150 ms, which makes 12
                   // ticks with a reading and leaves 3 without.
                   std::string chunk;
                   for (int i = 0; i < 16; ++i)
                       chunk += line((n + i) % 256);
                   return chunk;
               }),
         100, 1500, "#*12 -*3", {found_text}},
        {"a lost board pauses at once, and text found holds after it is back", "",
         every(0, 100, 3, [](int n) { return line(n + 1); }) +
             std::vector<board_event>{{300, "", board_event::lose}, {1000, "", board_event::back}, {1100, "7\n"}},
         100, 1500, "- - 3 -*8 7*3 -",
         {found_text, "vantor: lost /dev/ttyUSB0 (hang-up); sampling paused, trying again every second",
          "vantor: reconnected to /dev/ttyUSB0 at ", "vantor: readings from /dev/ttyUSB0 again at "}},
    };
    for (const auto &c : cases) {
        const played_board played = play_board(c.options, c.board, c.interval_ms, c.until_ms);
        EXPECT_TRUE(ticks_match(c.ticks, played.ticks)) << c.what << "\n  wanted " << c.ticks << "\n  got    "
                                                        << played.ticks;
        std::string said;
        for (const std::string &l : played.said)
            said += "\n  " + l;
        // Has to stop the test when the counts differ, since the loop below indexes both lists by
        // the same number. It also catches a message that no row expects.
        ASSERT_EQ(played.said.size(), c.said.size()) << c.what << ", said:" << said;
        for (std::size_t i = 0; i < c.said.size(); ++i) {
            // The pieces are searched for one by one, and what lies between them is not compared.
            // That leaves room for clock times and byte counts, which the rows don't spell out.
            for (const std::string &part : split_at_bars(c.said[i]))
                EXPECT_NE(played.said[i].find(part), std::string::npos) << c.what << ", said:" << said;
        }
    }
}

// Short times, so that silence and reconnection show within a test.
const stream_timing quick{milliseconds(100), milliseconds(300), milliseconds(500)};

// A stream source on a pseudo-terminal board, read by its own thread, its messages caught.
class SerialBoard : public ::testing::Test {
protected:
    // Opens the fixture's board with the given options through the same parser and link that a
    // real setting uses. The checks here are EXPECT because ASSERT can't be used in a function
    // that returns a value; after a failed opening the caller gets a null source.
    std::unique_ptr<converter_source> open_board(const std::string &options = "")
    {
        serial_setting setting;
        std::string error;
        EXPECT_TRUE(parse_serial_setting(board.path() + options, setting, error)) << error;
        const stream_options chosen = setting.options;
        source_opening opening = open_stream_source(make_serial_link(setting), chosen, quick, said.reporter());
        EXPECT_NE(opening.source, nullptr) << opening.error;
        // The source is a member of a local object, which the language doesn't move by itself on
        // return, and a unique_ptr can't be copied.
        return std::move(opening.source);
    }
    // What the tick would get once the board's bytes have been read.
    static int settled(converter_source &source, int expected)
    {
        // The source's own thread fills in the reading some time after the bytes are sent, so it
        // is polled until the expected value shows, for up to 5 seconds. The last value seen is
        // returned, so a failure shows what came instead.
        int got = NO_READING;
        eventually([&] { return (got = source.read()) == expected; }, milliseconds(5000));
        return got;
    }

    // The order matters: the board makes its name inside dir, so dir must exist first and is
    // destroyed after it. A source held by a test body goes before all three, while the messages
    // its thread reports still have somewhere to go.
    temp_dir dir;
    pty_board board{dir.file("usb-board-if00")};
    said_lines said;
};

// Follows one board through reading, silence and return. The numbers are scaled by max=1023, so
// 1023 gives 255, and 512 gives 127.6, rounded to 128.
TEST_F(SerialBoard, ReadingsThroughTheLineThenSilenceAndBack)
{
    auto source = open_board("@115200,text,max=1023");
    EXPECT_EQ(source->read(), NO_READING) << "nothing before the board's first reading";
    board.send("1023\r\n");
    EXPECT_EQ(settled(*source, 255), 255);
    board.send("0\r\n");
    EXPECT_EQ(settled(*source, 0), 0);
    // Comes soon because the fixture opens its sources with the short times in quick. Once the
    // silence has been said, the last reading must no longer be handed out.
    EXPECT_TRUE(said.wait_for("vantor: no reading from " + board.path() + " since ")) << "never said";
    EXPECT_EQ(source->read(), NO_READING) << "a silent board gives no sample";
    board.send("512\n");
    EXPECT_EQ(settled(*source, 128), 128);
    EXPECT_TRUE(said.wait_for("vantor: readings from " + board.path() + " again at "));
}

TEST_F(SerialBoard, ReadsNeverWait)
{
    auto source = open_board();
    const auto start = std::chrono::steady_clock::now();
    // 100000 reads within 2 seconds leave 20 microseconds for each. The board sends nothing, so a
    // read that waited for bytes, even briefly, would go far beyond that.
    for (int i = 0; i < 100000; ++i)
        source->read();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "a read waited";
}

TEST_F(SerialBoard, UnpluggedAndBackUnderTheSameName)
{
    auto source = open_board(",raw");
    board.send("A");
    EXPECT_EQ(settled(*source, 'A'), 'A');
    // Takes the device's name away as well, which is why the attempts to reconnect fail with "No
    // such file or directory" until plug_in brings it back.
    board.unplug();
    EXPECT_TRUE(said.wait_for("vantor: lost " + board.path() + " ("));
    EXPECT_TRUE(said.wait_for("); sampling paused, trying again every second"));
    // A reading normally stays valid for a while after it arrives. Losing the board must end it at
    // once, or the tick would repeat 'A' from a board that is gone.
    EXPECT_EQ(source->read(), NO_READING) << "an unplugged board gives no sample, even within the hold";
    EXPECT_TRUE(said.wait_for("vantor: cannot reconnect to " + board.path() + " yet (cannot open converter " +
                              board.path() + ": No such file or directory); trying again every second"));
    board.plug_in();
    EXPECT_TRUE(said.wait_for("vantor: reconnected to " + board.path() + " at "));
    board.send("B");
    EXPECT_EQ(settled(*source, 'B'), 'B') << "the settings were applied again: raw bytes come through";
    EXPECT_TRUE(said.wait_for("vantor: readings from " + board.path() + " again at "));
    std::size_t failures = 0;
    // The reader tries again and again while the name is missing, but the same reason must be said
    // only once. Each match adds 1, as true converts to 1.
    for (const std::string &l : said.all())
        failures += l.find("cannot reconnect") != std::string::npos;
    EXPECT_EQ(failures, 1u) << "each reason once while the board is away";
}

// The web view tells the same reason as the message, through the claimed converter.
TEST_F(SerialBoard, ABoardPausedForItsRangeGivesItAsThePausesReason)
{
    auto source = open_board(",text");
    board.send("17\n");
    EXPECT_EQ(settled(*source, 17), 17);
    EXPECT_EQ(source->pause_reason(), "") << "none of its own before";
    // Three numbers above 255 in a row of lines are needed before the board is paused for its
    // range. The reason then names 500, the largest of them.
    board.send("300\n400\n500\n");
    ASSERT_TRUE(said.wait_for(" sends numbers up to "));
    std::string said_line;
    for (const std::string &l : said.all())
        if (l.find(" sends numbers up to ") != std::string::npos)
            said_line = l;
    // Hands the source to the process-wide converter, since converter_pause_reason asks that one.
    // The local pointer is empty from here on.
    use_converter_source(std::move(source));
    const std::string reason = converter_pause_reason();
    // The message must be exactly the reason with "vantor: " before it and "; sampling paused"
    // after it, so a change to the wording in one place alone fails here.
    EXPECT_EQ("vantor: " + reason + "; sampling paused", said_line);
    EXPECT_NE(reason.find(board.path() + " sends numbers up to 500, above 255: for a 10-bit converter use "),
              std::string::npos)
        << reason;
    // Gives the source up before the fixture's board and message list are destroyed, and leaves no
    // converter claimed for later tests. Without one there is no reason to give.
    use_converter_source(nullptr);
    EXPECT_EQ(converter_pause_reason(), "");
}

// A slow tick on a fast board can gather a great many readings, and the count and sum must not
// overflow into each other or wrap. The largest row has 2^30 readings of 255, a sum of about 2.7 *
// 10^11, which is above 2^36.
TEST(ReadingAccount, MeanOfOneTickHoldsMoreReadingsThanTwoToThe28)
{
    struct run {
        int value;
        std::uint64_t readings;
    };
    struct {
        const char *what;
        std::vector<run> runs;
        int mean;
    } const cases[] = {
        {"a count beyond 28 bits", {{120, (std::uint64_t{1} << 28) + 1000}}, 120},
        {"a count of exactly 2^30", {{100, std::uint64_t{1} << 29}, {140, std::uint64_t{1} << 29}}, 120},
        {"a sum beyond 36 bits", {{255, std::uint64_t{1} << 30}}, 255},
        {"rounded to nearest", {{7, std::uint64_t{1} << 28}, {8, std::uint64_t{1} << 28}}, 8},
    };
    const auto now = reading_account::steady::now();
    constexpr std::uint64_t CHUNK = 4096; // what one read of the board takes at most
    for (const auto &c : cases) {
        reading_account account(true, 255);
        // A new account has nothing to give, not a mean of 0, and taking from it must not divide
        // by a count of zero.
        EXPECT_EQ(account.take(now), NO_READING) << c.what;
        const auto feed = [&](std::uint64_t readings, int value) {
            // Publishes whole chunks and then the remainder: 2^28 + 1000 readings are 65536 chunks
            // of 4096 and one of 1000. Going through many small chunks tests the adding up inside
            // the account, not just one large number passed in.
            for (std::uint64_t left = readings; left > 0;) {
                chunk_readings chunk;
                chunk.count = std::min(left, CHUNK);
                chunk.sum = chunk.count * static_cast<std::uint64_t>(value);
                chunk.newest = value;
                account.publish(chunk, now + std::chrono::seconds(5));
                left -= chunk.count;
            }
        };
        for (const run &r : c.runs)
            feed(r.readings, r.value);
        // The runs are averaged together: as many readings of 100 as of 140 give 120, and equal
        // runs of 7 and 8 give 7.5, which rounds up to 8.
        EXPECT_EQ(account.take(now), c.mean) << c.what;
        EXPECT_EQ(account.take(now), c.mean) << c.what << ": nothing new, the previous mean";
        // Three readings are next to nothing beside the millions before them, so any that were
        // left in the account would pull the result away from 17.
        feed(3, 17);
        EXPECT_EQ(account.take(now), 17) << c.what << ": the next tick counts only its own readings";
    }
}

TEST(ReadingAccount, NewestCountsUntilItsTimeAndNotAfterALoss)
{
    const auto arrived = reading_account::steady::now();
    const auto until = arrived + std::chrono::milliseconds(300);
    for (const bool mean : {false, true}) {
        reading_account account(mean, 255);
        chunk_readings chunk;
        for (int reading : {10, 20, 90})
            chunk.add(reading);
        account.publish(chunk, until);
        // The last moment still counts: a take at exactly until gets the reading, and one a
        // millisecond later gets none. The mean of 10, 20 and 90 is 120 / 3 = 40, while the newest
        // is 90.
        EXPECT_EQ(account.take(until), mean ? 40 : 90) << "mean " << mean;
        EXPECT_EQ(account.take(until + milliseconds(1)), NO_READING) << "mean " << mean << ": overdue";
        // Published again so that there is a valid reading to lose. The take then uses the time of
        // arrival, well before the deadline, so only the loss can explain the missing reading.
        account.publish(chunk, until);
        account.lose();
        EXPECT_EQ(account.take(arrived), NO_READING) << "mean " << mean << ": lost within its time";
    }
}

// Behind the scaled byte, a board above 8 bits keeps its own value: the newest, or the mean rounded.
TEST(ReadingAccount, ABoardAbove255KeepsItsOwnValueBehindTheByte)
{
    const auto now = reading_account::steady::now();
    struct {
        bool mean;
        int full_scale;
        std::vector<int> readings;
        int reading;
        // {} stands for no value beyond the byte, expected for full scales up to 255. The byte is
        // scaled from the unrounded mean: 0 and 1 of 4095 average 0.5, which gives the byte 0
        // although the board's own value rounds up to 1. For a full scale of 100, 50 becomes 127.5
        // and so 128.
        board_value value;
    } const cases[] = {
        {false, 1023, {100, 526}, 131, {526, 1023}},
        {true, 1023, {526, 527}, 131, {527, 1023}}, // 526.5 rounds up, the byte from the mean itself
        {false, 4095, {4095}, 255, {4095, 4095}},
        {true, 4095, {0, 1}, 0, {1, 4095}},
        {false, 255, {200}, 200, {}},  // an 8-bit board has nothing more
        {true, 100, {50}, 128, {}},
    };
    for (const auto &c : cases) {
        reading_account account(c.mean, c.full_scale);
        chunk_readings chunk;
        for (int reading : c.readings)
            chunk.add(reading);
        account.publish(chunk, now + std::chrono::seconds(5));
        const std::string what = std::to_string(c.full_scale) + (c.mean ? " mean" : " newest");
        // Has to come before last_board_value, which tells of the reading taken last.
        EXPECT_EQ(account.take(now), c.reading) << what;
        for (int tick = 0; tick < 2; ++tick) { // a tick with nothing new repeats its value too
            EXPECT_EQ(account.last_board_value().value, c.value.value) << what;
            EXPECT_EQ(account.last_board_value().full_scale, c.value.full_scale) << what;
            account.take(now);
        }
    }
}

// Runs the path of the serial tests over a local TCP connection. The board listens first, and its
// port goes into the setting. The station can connect before the board accepts, because the system
// completes connections to a listening socket on its own.
TEST(TcpBoard, ConnectsReadsLinesAndConnectsAgainAfterAHangUp)
{
    tcp_board board;
    said_lines said;
    tcp_setting setting;
    std::string error;
    ASSERT_TRUE(parse_tcp_setting("127.0.0.1:" + std::to_string(board.port()) + ",text", setting, error));
    source_opening opening = open_stream_source(make_tcp_link(setting), setting.options, quick, said.reporter());
    ASSERT_NE(opening.source, nullptr) << opening.error;
    converter_source &source = *opening.source;
    ASSERT_TRUE(board.accept_station());
    board.send("17\n");
    EXPECT_TRUE(eventually([&] { return source.read() == 17; }));
    board.hang_up();
    const std::string name = "127.0.0.1:" + std::to_string(board.port());
    EXPECT_TRUE(said.wait_for("vantor: lost " + name + " (the other end closed); sampling paused"));
    // The reader has to come back by itself after the hang-up. Without a new connection the board
    // would have nobody to send to, so the test stops here.
    ASSERT_TRUE(board.accept_station()) << "no new connection";
    EXPECT_TRUE(said.wait_for("vantor: reconnected to " + name));
    board.send("18\n");
    EXPECT_TRUE(eventually([&] { return source.read() == 18; }));
}

// Two units are spoken at most: 107 seconds are 1 min 47 s, but from an hour on the seconds are
// dropped, so 3 h 5 min 9 s loses its 9.
TEST(SpokenTimes, DurationsAsTheMessagesSayThem)
{
    EXPECT_EQ(spoken_duration(std::chrono::seconds(0)), "0 s");
    EXPECT_EQ(spoken_duration(std::chrono::seconds(107)), "1 min 47 s");
    EXPECT_EQ(spoken_duration(std::chrono::seconds(3 * 3600 + 5 * 60 + 9)), "3 h 5 min");
}

// The first line decides how the file is read: if it is a log line or a separator, the last column
// of each log line is a reading; otherwise every byte is one. A torn line is skipped, and a last
// line without a newline still counts. Each row asks for more readings than a short file holds, to
// show that it starts again from the top.
TEST(FileSource, BytesOrAStationLogsReadingsRoundAndRound)
{
    temp_dir dir;
    struct {
        const char *what;
        std::string content;
        std::vector<int> readings;
    } const cases[] = {
        {"a recorded byte stream", std::string("\x10\x20\x30", 3), {0x10, 0x20, 0x30, 0x10, 0x20, 0x30, 0x10}},
        {"a station log, its separators skipped",
         "2026-12-23 10:15:03:27 050\n-----------\n2026-12-23 10:15:03:77 048\r\n2026-12-23 10:15:04:27 255\n",
         {50, 48, 255, 50, 48, 255, 50}},
        {"a station log beginning at a separator, a torn line skipped",
         "-----------\n2026-12-23 10:15:03:27 007\n2026-12-23 10:1\n2026-12-23 10:15:04:27 008",
         {7, 8, 7, 8, 7, 8, 7}},
        {"a file whose first line is not a log line is bytes", "x\n2026-12-23 10:15:03:27 050\n",
         {'x', '\n', '2', '0', '2', '6', '-'}},
    };
    for (const auto &c : cases) {
        // The same name is used for every row. The source from the row before is already gone, as
        // it lives only within one pass of the loop.
        write_file(dir.file("recorded"), c.content);
        const std::string setting = "file:" + dir.file("recorded");
        auto source = open_converter_source(setting.c_str()).source;
        ASSERT_NE(source, nullptr) << c.what;
        std::vector<int> got;
        for (std::size_t i = 0; i < c.readings.size(); ++i)
            got.push_back(source->read());
        EXPECT_EQ(got, c.readings) << c.what;
    }
}

// Opens a fresh source on each call, so two calls with one setting both begin at the start of the
// sequence and can be compared as a whole.
std::vector<int> simulate(const char *setting, int readings)
{
    auto source = open_converter_source(setting).source;
    std::vector<int> values;
    for (int i = 0; i < readings; ++i)
        values.push_back(source->read());
    return values;
}

// The simulator must depend on its seed alone: equal seeds repeat all 20000 readings, and seeds 7
// and 8 differ. "sim" without a seed repeats itself too, so its starting point is fixed and not
// taken from the clock.
TEST(SimSource, PlausibleInRangeAndRepeatableForASeed)
{
    const std::vector<int> a = simulate("sim:7", 20000);
    for (int v : a)
        ASSERT_TRUE(v >= 0 && v <= 255) << v;
    EXPECT_GT(std::set<int>(a.begin(), a.end()).size(), 10u) << "the signal varies";
    int largest_step = 0;
    // Compares neighbours among the first 1000 readings. One step other than zero is enough, so
    // this rules out a flat start but sets no limit on how far the signal may jump.
    for (std::size_t i = 1; i < 1000; ++i)
        largest_step = std::max(largest_step, std::abs(a[i] - a[i - 1]));
    EXPECT_GT(largest_step, 0) << "receiver noise";
    EXPECT_EQ(simulate("sim:7", 20000), a);
    EXPECT_NE(simulate("sim:8", 20000), a);
    EXPECT_EQ(simulate("sim", 500), simulate("sim", 500));
}

} // namespace
