#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "acquisition/converter_port.h"
#include "acquisition/source_serial.h"
#include "memory_display.h"

namespace {

TEST(SourceSetting, RefusalsSayWhatAndWhy)
{
    temp_dir dir;
    write_file(dir.file("empty"), "");
    struct {
        std::string setting;
        std::string error; // empty: the source opens
    } const cases[] = {
        {"sim", ""},
        {"sim:42", ""},
        {"sim:forty", "simulator seed 'forty' is not a number"},
        {"bogus", "VANTOR_SOURCE=bogus is not understood (use parport[:DEV], ioport, serial:DEV[@BAUD][,text], "
                  "file:PATH, sim[:SEED])"},
        {"simulator", "VANTOR_SOURCE=simulator is not understood"},
        {"parport:/nonexistent/parport9", "cannot open converter /nonexistent/parport9: No such file or directory"},
        {"serial:", "no serial device given"},
        {"serial:/dev/ttyUSB0@fast", "serial speed 'fast' is not a number"},
        {"serial:/dev/ttyUSB0@12345", "serial speed 12345 is not supported"},
        {"serial:/nonexistent/tty", "cannot open converter /nonexistent/tty: No such file or directory"},
        {"serial:/dev/null", "cannot open converter /dev/null: Inappropriate ioctl for device (not a serial line?)"},
        {"file:", "no path given"},
        {"file:/nonexistent/bytes", "cannot open converter file /nonexistent/bytes: No such file or directory"},
        {"file:" + dir.file("empty"), "the file is empty"},
        {"file:" + dir.path(), "Is a directory"},
    };
    for (const auto &c : cases) {
        const source_opening opening = open_converter_source(c.setting.c_str());
        if (c.error.empty()) {
            EXPECT_NE(opening.source, nullptr) << c.setting << ": " << opening.error;
        } else {
            EXPECT_EQ(opening.source, nullptr) << c.setting;
            EXPECT_NE(opening.error.find(c.error), std::string::npos) << c.setting << " gave: " << opening.error;
        }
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

TEST(SourceSetting, AcquirePortNamesTheWayOut)
{
    setenv("VANTOR_SOURCE", "parport:/nonexistent/parport9", 1);
    EXPECT_EQ(acquire_port(), "vantor: cannot open converter /nonexistent/parport9: No such file or directory "
                              "(set VANTOR_SOURCE=sim to run on the built-in simulator)");
    EXPECT_EQ(read_converter(), 0) << "no source claimed reads 0";
    setenv("VANTOR_SOURCE", "sim", 1);
    EXPECT_EQ(acquire_port(), "");
    release_port();
    unsetenv("VANTOR_SOURCE");
}

TEST(SerialSetting, DeviceSpeedAndForm)
{
    struct {
        std::string argument;
        std::string device;
        long baud;
        bool text;
    } const cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0", 9600, false},
        {"/dev/ttyUSB0@115200", "/dev/ttyUSB0", 115200, false},
        {"/dev/ttyACM0,text", "/dev/ttyACM0", 9600, true},
        {"/dev/ttyACM0@57600,text", "/dev/ttyACM0", 57600, true},
        {"/dev/serial/by-id/usb-board@if00@19200", "/dev/serial/by-id/usb-board@if00", 19200, false},
    };
    for (const auto &c : cases) {
        serial_setting setting;
        std::string error;
        ASSERT_TRUE(parse_serial_setting(c.argument, setting, error)) << c.argument << ": " << error;
        EXPECT_EQ(setting.device, c.device);
        EXPECT_EQ(setting.baud, c.baud);
        EXPECT_EQ(setting.text, c.text);
    }
}

// A pseudo-terminal stands in for the ADC board: the test writes on the master side.
class SerialLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        slave_name = name;
    }
    void TearDown() override
    {
        if (master >= 0)
            close(master);
        if (slave >= 0)
            close(slave);
    }
    std::unique_ptr<converter_source> open_board(const std::string &suffix)
    {
        const std::string setting = "serial:" + slave_name + suffix;
        source_opening opening = open_converter_source(setting.c_str());
        EXPECT_NE(opening.source, nullptr) << opening.error;
        return std::move(opening.source);
    }
    void send(const std::string &bytes)
    {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        usleep(20000); // let the line discipline pass them on
    }

    int master = -1;
    int slave = -1;
    std::string slave_name;
};

TEST_F(SerialLine, RawBytesNewestWins)
{
    auto board = open_board("@115200");
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->read(), 0) << "0 before the first byte";
    send(std::string("\x01\x02\xfe", 3));
    EXPECT_EQ(board->read(), 0xfe);
    EXPECT_EQ(board->read(), 0xfe) << "nothing new: the previous value";
    send(std::string("\x00", 1));
    EXPECT_EQ(board->read(), 0);
}

TEST_F(SerialLine, TextLinesParsedGarbageIgnored)
{
    auto board = open_board(",text");
    ASSERT_NE(board, nullptr);
    struct {
        std::string sent;
        int value;
    } const steps[] = {
        {"12\n", 12},
        {"300\n", 12},                  // out of range
        {"abc\n-5\n1.5\n\n", 12},       // not numbers 0 to 255
        {"4", 12},                      // a partial line waits for its end
        {"5\r\n", 45},                  // println's line end
        {"  7 \n", 7},
        {std::string(100, '9') + "\n", 7}, // an overlong line is dropped whole
        {"255\n0\n", 0},                // the newest line wins
        {"200\n", 200},
    };
    for (const auto &step : steps) {
        send(step.sent);
        EXPECT_EQ(board->read(), step.value) << "after " << step.sent;
    }
}

TEST_F(SerialLine, ReadsNeverWaitAndSurviveAVanishedDevice)
{
    auto board = open_board("");
    ASSERT_NE(board, nullptr);
    send("A");
    EXPECT_EQ(board->read(), 'A');
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i)
        board->read();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "a read waited";
    close(master); // the board is unplugged
    master = -1;
    EXPECT_EQ(board->read(), 'A');
    EXPECT_EQ(board->read(), 'A');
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
