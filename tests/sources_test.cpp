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
#include "board_fixture.h"
#include "file_fixture.h"

namespace {

using std::chrono::milliseconds;

TEST(SourceSetting, RefusalsSayWhatWhyAndWhatToDo)
{
    temp_dir dir;
    write_file(dir.file("empty"), "");
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    {
        std::FILE *sparse = std::fopen(dir.file("huge").c_str(), "w");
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
         "VANTOR_SOURCE=bogus is not understood (use parport[:DEV], ioport, serial:DEV[@BAUD][,text][,mean], "
         "tcp:HOST:PORT[,text][,mean], file:PATH, sim[:SEED])",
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
        {"serial:/dev/ttyUSB0,txt", "serial option 'txt' is not known (options: text, mean)", ""},
        {"serial:/dev/ttyUSB0@9600,text@9600", "the serial speed is given twice", ""},
        {"serial:/nonexistent/tty", "cannot open converter /nonexistent/tty: No such file or directory",
         "ls /dev/serial/by-id/"},
        {"serial:/dev/null", "cannot open converter /dev/null: Inappropriate ioctl for device (not a serial line?)",
         "ls /dev/serial/by-id/"},
        {"tcp:", "give the board's host and port", ""},
        {"tcp:board", "give the board's host and port", ""},
        {"tcp:board:http", "port 'http' is not a number from 1 to 65535", ""},
        {"tcp:board:70000", "port '70000' is not a number from 1 to 65535", ""},
        {"tcp:board:5000,raw", "option 'raw' is not known (options: text, mean)", ""},
        {"tcp:no-such-board.invalid:5000", "cannot find converter board no-such-board.invalid: ",
         "give its address, e.g. tcp:192.168.1.50:5000"},
        {"tcp:127.0.0.1:1", "cannot connect to converter board at 127.0.0.1:1: Connection refused",
         "listening on port 1?"},
        {"file:", "no path given", ""},
        {"file:/nonexistent/bytes", "cannot open converter file /nonexistent/bytes: No such file or directory", ""},
        {"file:" + dir.file("empty"), "the file is empty", "a regular file of up to 64 MiB"},
        {"file:" + dir.path(), ": it is a directory", "a regular file"},
        {"file:" + dir.file("fifo"), ": it is a FIFO", "a regular file"},
        {"file:/dev/zero", "cannot open converter file /dev/zero: it is a device", "a regular file"},
        {"file:" + dir.file("huge"), ": it is larger than 64 MiB", ""},
    };
    for (const auto &c : cases) {
        const source_opening opening = open_converter_source(c.setting.c_str());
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
    if (std::filesystem::exists("/dev/parport0"))
        GTEST_SKIP() << "this machine has a parallel port";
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
        const std::string line = acquire_port(c.setting);
        EXPECT_EQ(line.rfind(c.line, 0), 0u) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
    EXPECT_EQ(read_converter(), NO_READING) << "no source claimed gives no reading";
    EXPECT_EQ(acquire_port("sim"), "");
    release_port();
}

TEST(StreamSetting, DeviceSpeedOptionsInAnyOrder)
{
    struct {
        std::string argument;
        std::string device;
        long baud;
        bool text;
        bool mean;
    } const cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0", 9600, false, false},
        {"/dev/ttyUSB0@115200", "/dev/ttyUSB0", 115200, false, false},
        {"/dev/ttyACM0,text", "/dev/ttyACM0", 9600, true, false},
        {"/dev/ttyACM0@57600,text", "/dev/ttyACM0", 57600, true, false},
        {"/dev/ttyACM0,text@57600", "/dev/ttyACM0", 57600, true, false},
        {"/dev/ttyACM0,mean,text", "/dev/ttyACM0", 9600, true, true},
        {"/dev/ttyACM0@230400,mean", "/dev/ttyACM0", 230400, false, true},
        {"/dev/serial/by-id/usb-board@if00@19200", "/dev/serial/by-id/usb-board@if00", 19200, false, false},
    };
    for (const auto &c : cases) {
        serial_setting setting;
        std::string error;
        ASSERT_TRUE(parse_serial_setting(c.argument, setting, error)) << c.argument << ": " << error;
        EXPECT_EQ(setting.device, c.device);
        EXPECT_EQ(setting.baud, c.baud);
        EXPECT_EQ(setting.options.text, c.text) << c.argument;
        EXPECT_EQ(setting.options.mean, c.mean) << c.argument;
    }
    struct {
        std::string argument;
        std::string host;
        std::string port;
        bool text;
        bool mean;
    } const network[] = {
        {"board.local:5000", "board.local", "5000", false, false},
        {"192.168.1.50:23,text", "192.168.1.50", "23", true, false},
        {"[::1]:5000,mean,text", "::1", "5000", true, true},
        {"::1:5000", "::1", "5000", false, false},
    };
    for (const auto &c : network) {
        tcp_setting setting;
        std::string error;
        ASSERT_TRUE(parse_tcp_setting(c.argument, setting, error)) << c.argument << ": " << error;
        EXPECT_EQ(setting.host, c.host);
        EXPECT_EQ(setting.port, c.port);
        EXPECT_EQ(setting.options.text, c.text) << c.argument;
        EXPECT_EQ(setting.options.mean, c.mean) << c.argument;
    }
}

TEST(StreamParser, TextLinesRawBytesAndWhatIsIgnored)
{
    stream_parser text(true);
    std::vector<int> got;
    const auto take = [&](int reading) { got.push_back(reading); };
    const auto feed = [&](stream_parser &parser, const std::string &bytes) {
        parser.feed(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), take);
    };
    feed(text, "12\n300\nabc\n-5\n1.5\n\n  \r\n4");
    EXPECT_EQ(got, std::vector<int>{12}) << "a partial line waits for its end";
    feed(text, "5\r\n  7 \n" + std::string(100, '9') + "\n255\n0\n");
    EXPECT_EQ(got, (std::vector<int>{12, 45, 7, 255, 0}));
    std::string example;
    EXPECT_EQ(text.take_ignored(example), 5u) << "blank lines are not faults";
    EXPECT_EQ(example, "300");
    EXPECT_EQ(text.take_ignored(example), 0u);
    EXPECT_FALSE(text.take_text_hint());

    got.clear();
    stream_parser raw(false);
    feed(raw, std::string("\x00\xff\n", 3));
    EXPECT_EQ(got, (std::vector<int>{0, 255, 10})) << "every byte a reading, the newline too";
    EXPECT_FALSE(raw.take_text_hint());
    stream_parser printed(false);
    feed(printed, "123\r\n45\r\n");
    EXPECT_FALSE(printed.take_text_hint()) << "too few bytes to judge";
    feed(printed, "67\r\n8\r\n");
    EXPECT_TRUE(printed.take_text_hint());
    EXPECT_FALSE(printed.take_text_hint()) << "said once";
    stream_parser digits(false);
    feed(digits, "0123456789012345678");
    EXPECT_FALSE(digits.take_text_hint()) << "raw readings of 48 to 57 have no line ends";
}

// Short times, so that silence and reconnection show within a test.
const stream_timing quick{milliseconds(300), milliseconds(100), milliseconds(500)};

// A stream source on a pseudo-terminal board, its messages caught.
class SerialBoard : public ::testing::Test {
protected:
    std::unique_ptr<converter_source> open_board(const std::string &options = "")
    {
        serial_setting setting;
        std::string error;
        EXPECT_TRUE(parse_serial_setting(board.path() + options, setting, error)) << error;
        const stream_options chosen = setting.options;
        source_opening opening = open_stream_source(make_serial_link(setting), chosen, quick, said.reporter());
        EXPECT_NE(opening.source, nullptr) << opening.error;
        return std::move(opening.source);
    }
    // What the tick would get once the board's bytes have been read.
    static int settled(converter_source &source, int expected)
    {
        int got = NO_READING;
        eventually([&] { return (got = source.read()) == expected; }, milliseconds(2000));
        return got;
    }

    temp_dir dir;
    pty_board board{dir.file("usb-board-if00")};
    said_lines said;
};

TEST_F(SerialBoard, NewestRawByteWithinTheHoldThenNothing)
{
    auto source = open_board("@115200");
    EXPECT_EQ(source->read(), NO_READING) << "nothing before the board's first reading";
    board.send(std::string("\x01\x02\xfe", 3));
    EXPECT_EQ(settled(*source, 0xfe), 0xfe);
    EXPECT_EQ(source->read(), 0xfe) << "within the hold time the newest reading counts";
    EXPECT_TRUE(said.wait_for("vantor: no reading from " + board.path() + " since ")) << "never reported";
    EXPECT_EQ(source->read(), NO_READING) << "a silent board gives no sample";
    EXPECT_NE(said.all().back().find("; sampling paused"), std::string::npos);
    board.send(std::string("\x00", 1));
    EXPECT_EQ(settled(*source, 0), 0);
    EXPECT_TRUE(said.wait_for("vantor: readings from " + board.path() + " again at "));
    EXPECT_NE(said.all().back().find(" (paused 0 s)"), std::string::npos) << said.all().back();
}

TEST_F(SerialBoard, ReadsNeverWait)
{
    auto source = open_board();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100000; ++i)
        source->read();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "a read waited";
}

TEST_F(SerialBoard, TextLinesThatAreNotReadingsAreCountedAndShown)
{
    auto source = open_board(",text");
    board.send("512\n");
    EXPECT_TRUE(said.wait_for("vantor: ignored 1 line from " + board.path() +
                              " that is not a number 0-255, e.g. \"512\""));
    EXPECT_EQ(source->read(), NO_READING) << "garbage is no reading";
    board.send("1000,17\n\x1b[1m\n");
    EXPECT_TRUE(said.wait_for("vantor: ignored 2 lines from " + board.path() +
                              " that are not a number 0-255, e.g. \"1000,17\""));
    EXPECT_EQ(source->read(), NO_READING);
    board.send("42\r\n");
    EXPECT_EQ(settled(*source, 42), 42);
}

TEST_F(SerialBoard, RawSourceFedTextLinesSaysSo)
{
    auto source = open_board("@57600");
    board.send("123\r\n45\r\n67\r\n89\r\n");
    EXPECT_TRUE(said.wait_for("vantor: what comes from " + board.path() + " looks like text lines: use serial:" +
                              board.path() + "@57600,text"));
}

TEST_F(SerialBoard, MeanOfWhatCameSinceThePreviousTick)
{
    auto source = open_board(",mean,text");
    EXPECT_EQ(source->read(), NO_READING);
    board.send("100\n200\n100\n200\n");
    EXPECT_EQ(settled(*source, 150), 150);
    EXPECT_EQ(source->read(), 150) << "nothing new within the hold: the previous tick's value";
    board.send("7\n8\n");
    EXPECT_EQ(settled(*source, 8), 8) << "7.5 rounds to nearest";
    EXPECT_TRUE(said.wait_for("sampling paused"));
    EXPECT_EQ(source->read(), NO_READING);
}

TEST_F(SerialBoard, UnpluggedAndBackUnderTheSameName)
{
    auto source = open_board();
    board.send("A");
    EXPECT_EQ(settled(*source, 'A'), 'A');
    board.unplug();
    EXPECT_TRUE(said.wait_for("vantor: lost " + board.path() + " ("));
    EXPECT_NE(said.all().back().find("); sampling paused, trying again every second"), std::string::npos)
        << said.all().back();
    EXPECT_EQ(source->read(), NO_READING) << "an unplugged board gives no sample, even within the hold";
    board.plug_in();
    EXPECT_TRUE(said.wait_for("vantor: reconnected to " + board.path() + " at "));
    board.send("B");
    EXPECT_EQ(settled(*source, 'B'), 'B') << "the settings were applied again: raw bytes come through";
    EXPECT_TRUE(said.wait_for("vantor: readings from " + board.path() + " again at "));
}

// The reader's accounting fed directly, as a network board at full speed would feed it in 64 s.
void feed_readings(reading_account &account, std::uint64_t readings, int value,
                   reading_account::steady::time_point arrived)
{
    constexpr std::uint64_t CHUNK = 4096; // what one read of the board takes at most
    for (std::uint64_t left = readings; left > 0;) {
        chunk_readings chunk;
        chunk.count = std::min(left, CHUNK);
        chunk.sum = chunk.count * static_cast<std::uint64_t>(value);
        chunk.newest = value;
        account.publish(chunk, arrived);
        left -= chunk.count;
    }
}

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
    for (const auto &c : cases) {
        reading_account account(true, std::chrono::seconds(5));
        EXPECT_EQ(account.take(now), NO_READING) << c.what;
        for (const run &r : c.runs)
            feed_readings(account, r.readings, r.value, now);
        EXPECT_EQ(account.take(now), c.mean) << c.what;
        EXPECT_EQ(account.take(now), c.mean) << c.what << ": nothing new, the previous mean";
        feed_readings(account, 3, 17, now);
        EXPECT_EQ(account.take(now), 17) << c.what << ": the next tick counts only its own readings";
    }
}

TEST(ReadingAccount, NewestCountsForTheHoldAndNotAfterALoss)
{
    const auto arrived = reading_account::steady::now();
    const std::chrono::seconds hold(5);
    for (const bool mean : {false, true}) {
        reading_account account(mean, hold);
        chunk_readings chunk;
        for (int reading : {10, 20, 90})
            chunk.add(reading);
        account.publish(chunk, arrived);
        EXPECT_EQ(account.take(arrived + hold), mean ? 40 : 90) << "mean " << mean;
        EXPECT_EQ(account.take(arrived + hold + milliseconds(1)), NO_READING) << "mean " << mean << ": past the hold";
        account.publish(chunk, arrived);
        account.lose();
        EXPECT_EQ(account.take(arrived), NO_READING) << "mean " << mean << ": lost within the hold";
    }
}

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
    ASSERT_TRUE(board.accept_station()) << "no new connection";
    EXPECT_TRUE(said.wait_for("vantor: reconnected to " + name));
    board.send("18\n");
    EXPECT_TRUE(eventually([&] { return source.read() == 18; }));
}

TEST(SpokenTimes, DurationsAsTheMessagesSayThem)
{
    EXPECT_EQ(spoken_duration(std::chrono::seconds(0)), "0 s");
    EXPECT_EQ(spoken_duration(std::chrono::seconds(107)), "1 min 47 s");
    EXPECT_EQ(spoken_duration(std::chrono::seconds(3 * 3600 + 5 * 60 + 9)), "3 h 5 min");
}

TEST(FileSource, RepeatsTheFileRoundAndRound)
{
    temp_dir dir;
    write_file(dir.file("bytes"), std::string("\x10\x20\x30", 3));
    const std::string setting = "file:" + dir.file("bytes");
    auto source = open_converter_source(setting.c_str()).source;
    ASSERT_NE(source, nullptr);
    std::vector<int> got;
    for (int i = 0; i < 7; ++i)
        got.push_back(source->read());
    EXPECT_EQ(got, (std::vector<int>{0x10, 0x20, 0x30, 0x10, 0x20, 0x30, 0x10}));
}

std::vector<int> simulate(const char *setting, int readings)
{
    auto source = open_converter_source(setting).source;
    std::vector<int> values;
    for (int i = 0; i < readings; ++i)
        values.push_back(source->read());
    return values;
}

TEST(SimSource, PlausibleInRangeAndRepeatableForASeed)
{
    const std::vector<int> a = simulate("sim:7", 20000);
    for (int v : a)
        ASSERT_TRUE(v >= 0 && v <= 255) << v;
    EXPECT_GT(std::set<int>(a.begin(), a.end()).size(), 10u) << "the signal varies";
    int largest_step = 0;
    for (std::size_t i = 1; i < 1000; ++i)
        largest_step = std::max(largest_step, std::abs(a[i] - a[i - 1]));
    EXPECT_GT(largest_step, 0) << "receiver noise";
    EXPECT_EQ(simulate("sim:7", 20000), a);
    EXPECT_NE(simulate("sim:8", 20000), a);
    EXPECT_EQ(simulate("sim", 500), simulate("sim", 500));
}

} // namespace
