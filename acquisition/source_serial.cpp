// A USB-serial or RS-232 ADC board: one raw byte per reading, or decimal lines such as println gives.
#include "acquisition/source_serial.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

namespace {

struct baud_rate {
    long bits_per_second;
    speed_t code;
};

const baud_rate baud_rates[] = {
    {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
    {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool find_baud(long bits_per_second, speed_t &code)
{
    for (const baud_rate &rate : baud_rates) {
        if (rate.bits_per_second == bits_per_second) {
            code = rate.code;
            return true;
        }
    }
    return false;
}

bool parse_baud(const std::string &text, long &bits_per_second)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 7)
        return false;
    bits_per_second = std::stol(text);
    return true;
}

} // namespace

bool parse_serial_setting(const std::string &argument, serial_setting &setting, std::string &error)
{
    std::string rest = argument;
    setting = serial_setting{};
    const std::string text_suffix = ",text";
    if (rest.size() >= text_suffix.size() &&
        rest.compare(rest.size() - text_suffix.size(), text_suffix.size(), text_suffix) == 0) {
        setting.text = true;
        rest.erase(rest.size() - text_suffix.size());
    }
    const std::size_t at = rest.rfind('@');
    if (at != std::string::npos) {
        const std::string baud = rest.substr(at + 1);
        if (!parse_baud(baud, setting.baud)) {
            error = "serial speed '" + baud + "' is not a number";
            return false;
        }
        rest.erase(at);
    }
    if (rest.empty()) {
        error = "no serial device given (VANTOR_SOURCE=serial:DEV[@BAUD][,text])";
        return false;
    }
    speed_t code;
    if (!find_baud(setting.baud, code)) {
        error = "serial speed " + std::to_string(setting.baud) + " is not supported";
        return false;
    }
    setting.device = rest;
    return true;
}

serial_source::serial_source(int fd, bool text) : fd_(fd), text_(text) {}

serial_source::~serial_source()
{
    close(fd_);
}

int serial_source::read()
{
    unsigned char chunk[256];
    for (;;) {
        const ssize_t got = ::read(fd_, chunk, sizeof chunk);
        if (got <= 0)
            break; // nothing waiting, or the device is gone: keep the last value
        for (ssize_t i = 0; i < got; ++i) {
            if (text_)
                take_text_byte(chunk[i]);
            else
                value_ = chunk[i];
        }
    }
    return value_;
}

void serial_source::take_text_byte(unsigned char byte)
{
    if (byte == '\n') {
        take_line();
        line_length_ = 0;
        line_too_long_ = false;
    } else if (line_length_ < sizeof line_) {
        line_[line_length_++] = static_cast<char>(byte);
    } else {
        line_too_long_ = true;
    }
}

void serial_source::take_line()
{
    if (line_too_long_)
        return;
    std::size_t begin = 0;
    std::size_t end = line_length_;
    while (begin < end && (line_[begin] == ' ' || line_[begin] == '\t'))
        ++begin;
    while (end > begin && (line_[end - 1] == '\r' || line_[end - 1] == ' ' || line_[end - 1] == '\t'))
        --end;
    if (begin == end || end - begin > 3)
        return;
    int number = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (line_[i] < '0' || line_[i] > '9')
            return;
        number = number * 10 + (line_[i] - '0');
    }
    if (number <= 255)
        value_ = number;
}

source_opening open_serial_source(const std::string &argument)
{
    serial_setting setting;
    std::string error;
    if (!parse_serial_setting(argument, setting, error))
        return refuse("cannot open converter serial:" + argument + ": " + error);
    const int fd = open(setting.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refuse("cannot open converter " + setting.device + ": " + std::strerror(errno));
    termios mode;
    speed_t code = B9600;
    find_baud(setting.baud, code);
    if (tcgetattr(fd, &mode) != 0) {
        source_opening refused =
            refuse("cannot open converter " + setting.device + ": " + std::strerror(errno) + " (not a serial line?)");
        close(fd);
        return refused;
    }
    cfmakeraw(&mode);
    mode.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&mode, code);
    cfsetospeed(&mode, code);
    tcsetattr(fd, TCSANOW, &mode);
    tcflush(fd, TCIFLUSH);
    return {std::make_unique<serial_source>(fd, setting.text), ""};
}
