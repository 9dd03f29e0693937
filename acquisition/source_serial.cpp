// A USB-serial or RS-232 ADC board: one raw byte per reading, or decimal lines such as println gives.
#include "acquisition/source_serial.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sample/descriptor.h"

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

// Compares text, not numbers, so "09600" or "9600 " finds nothing. Returns null for a speed
// outside the table.
const baud_rate *find_baud(const std::string &text)
{
    for (const baud_rate &rate : baud_rates) {
        if (text == std::to_string(rate.bits_per_second))
            return &rate;
    }
    return nullptr;
}

// The speed must be one from the table, because the lookup result is used without a null check.
// parse_serial_setting stores only table speeds, and the default of 9600 is in it too.
speed_t speed_code(long bits_per_second)
{
    return find_baud(std::to_string(bits_per_second))->code;
}

std::string known_speeds()
{
    std::string speeds;
    for (const baud_rate &rate : baud_rates)
        speeds += (speeds.empty() ? "" : ", ") + std::to_string(rate.bits_per_second);
    return speeds;
}

// Leaves the setting untouched on failure. speed_given is carried across the calls for one
// argument, so "DEV@9600,text@9600" is refused even though both speeds agree.
bool take_speed(const std::string &speed, serial_setting &setting, bool &speed_given, std::string &error)
{
    const baud_rate *rate = find_baud(speed);
    if (!rate) {
        error = "serial speed '" + speed + "' is not one of " + known_speeds();
        return false;
    }
    if (speed_given) {
        error = "the serial speed is given twice";
        return false;
    }
    setting.baud = rate->bits_per_second;
    speed_given = true;
    return true;
}

std::string refusal_way_out(int error_number)
{
    switch (error_number) {
    case EACCES:
    case EPERM:
        return "put the observer in the dialout group: sudo adduser $USER dialout, then log in again";
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return "check the board's cable; ls /dev/serial/by-id/ lists the boards that are plugged in";
    case EBUSY:
        return "another program holds the line: end it first";
    default:
        return "";
    }
}

class serial_link : public stream_link {
public:
    explicit serial_link(serial_setting setting) : setting_(std::move(setting)) {}

    // The same set-up at start-up and after the board was plugged back in.
    int open(std::string &error, std::string &way_out) override
    {
        // O_NONBLOCK keeps the open from waiting for a carrier signal that a simple board may not
        // raise; O_NOCTTY keeps the line from becoming the controlling terminal of the process.
        descriptor line(::open(setting_.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (!line.is_open()) {
            // Saved first, because building the message may change errno and the way out is chosen
            // from the same number.
            const int opening_error = errno;
            error = "cannot open converter " + setting_.device + ": " + std::strerror(opening_error);
            way_out = refusal_way_out(opening_error);
            return -1;
        }
        termios mode;
        if (tcgetattr(line.get(), &mode) != 0) {
            error = "cannot open converter " + setting_.device + ": " + std::strerror(errno) + " (not a serial line?)";
            way_out = "name the board's serial device; ls /dev/serial/by-id/ lists the boards that are plugged in";
            return -1;
        }
        // Raw mode stops the terminal layer from translating or acting on bytes: a reading of 13
        // would otherwise be able to arrive as 10. CLOCAL ignores the modem control lines and
        // CREAD enables the receiver.
        cfmakeraw(&mode);
        mode.c_cflag |= CLOCAL | CREAD;
        const speed_t code = speed_code(setting_.baud);
        cfsetispeed(&mode, code);
        cfsetospeed(&mode, code);
        if (tcsetattr(line.get(), TCSANOW, &mode) != 0) {
            error = "cannot set up converter " + setting_.device + " at " + std::to_string(setting_.baud) +
                    " baud: " + std::strerror(errno);
            way_out = "check that the line takes this speed and that no other program holds it";
            return -1;
        }
        // Drops input that arrived before the speed was set, since it may have been decoded at the
        // wrong one.
        tcflush(line.get(), TCIFLUSH);
        return line.release();
    }

    std::string name() const override { return setting_.device; }

    std::string setting() const override
    {
        std::string form = "serial:" + setting_.device;
        // The default speed is left out: 115200 gives "serial:DEV@115200", while 9600 gives
        // "serial:DEV". The option words are not included either.
        if (setting_.baud != serial_setting{}.baud)
            form += "@" + std::to_string(setting_.baud);
        return form;
    }

private:
    serial_setting setting_;
};

} // namespace

bool parse_serial_setting(const std::string &argument, serial_setting &setting, std::string &error)
{
    setting = serial_setting{};
    std::vector<std::string> parts = split_setting(argument);
    bool speed_given = false;
    // The speed may follow the device or any option word.
    for (std::string &part : parts) {
        // Each part loses its speed before the options are parsed: "DEV,text@115200" becomes "DEV"
        // and "text" with a baud of 115200. The last @ counts, so a device name containing one
        // needs an explicit speed after it.
        const std::size_t at = part.rfind('@');
        if (at == std::string::npos)
            continue;
        if (!take_speed(part.substr(at + 1), setting, speed_given, error))
            return false;
        part.erase(at);
    }
    // Checked after the speeds are cut off, so "@9600" is caught here as well.
    if (parts[0].empty()) {
        error = "no serial device given (VANTOR_SOURCE=serial:DEV[@BAUD][,OPTION]...)";
        return false;
    }
    setting.device = parts[0];
    return parse_stream_options({parts.begin() + 1, parts.end()}, setting.options, error);
}

std::unique_ptr<stream_link> make_serial_link(serial_setting setting)
{
    return std::make_unique<serial_link>(std::move(setting));
}

source_opening open_serial_source(const std::string &argument)
{
    serial_setting setting;
    std::string error;
    if (!parse_serial_setting(argument, setting, error))
        return refused_opening("cannot open converter serial:" + argument + ": " + error);
    // Copied before the call below: the order in which arguments are evaluated is not fixed, so
    // the options must not be read from a setting that may already have been moved from.
    const stream_options options = setting.options;
    return open_stream_source(make_serial_link(std::move(setting)), options);
}
