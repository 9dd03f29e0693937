// The PC's parallel port through the kernel's ppdev driver: no root needed, only the lp group.
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "acquisition/source_registry.h"
#include "sample/descriptor.h"

namespace {

class parport_source : public converter_source {
public:
    explicit parport_source(int fd) : fd_(fd) {}
    ~parport_source() override
    {
        // The data lines stay inputs: a converter driving them must never meet a driven port.
        ioctl(fd_, PPRELEASE);
        close(fd_);
    }

    int read() override
    {
        unsigned char data = 0;
        ioctl(fd_, PPRDATA, &data);
        return data;
    }

private:
    int fd_;
};

source_opening failure(const std::string &device, const char *step)
{
    const int error_number = errno;
    std::string reason = "cannot open converter " + device + ": " + std::strerror(error_number);
    if (step)
        reason += std::string(" (") + step + ")";
    switch (error_number) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return refused_opening(reason, "load the kernel's parallel-port driver: sudo modprobe ppdev parport_pc");
    case EACCES:
    case EPERM:
        return refused_opening(reason, "put the observer in the lp group: sudo adduser $USER lp, then log in again");
    case EBUSY:
        return refused_opening(reason, "another program holds the port: end it first");
    default:
        return refused_opening(reason);
    }
}

} // namespace

source_opening open_parport_source(const std::string &argument)
{
    const std::string device = argument.empty() ? "/dev/parport0" : argument;
    descriptor port(open(device.c_str(), O_RDWR | O_CLOEXEC));
    if (!port.is_open())
        return failure(device, nullptr);
    if (ioctl(port.get(), PPCLAIM) != 0)
        return failure(device, "claiming the port");
    // Control register 0x20: all control lines low, data direction reversed (the lines are inputs).
    unsigned char control = 0x00;
    int reverse = 1;
    if (ioctl(port.get(), PPWCONTROL, &control) != 0 || ioctl(port.get(), PPDATADIR, &reverse) != 0) {
        source_opening refused = failure(device, "turning the data lines to input");
        ioctl(port.get(), PPRELEASE);
        return refused;
    }
    return {std::make_unique<parport_source>(port.release()), "", ""};
}
