// Direct register access to the first parallel port, as on the DOS station: x86 and root only.
#include <cerrno>
#include <cstring>

#include "acquisition/source_registry.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>

namespace {

constexpr unsigned short data_register = 0x378;
constexpr unsigned short control_register = 0x37A;
constexpr unsigned char data_lines_input = 0x20;

class ioport_source : public converter_source {
public:
    int read() override { return inb(data_register); }
};

} // namespace

source_opening open_ioport_source(const std::string &)
{
    // Without ioperm the first inb kills the process, so refuse here instead.
    if (ioperm(data_register, 3, 1) != 0) {
        const int error_number = errno;
        const std::string reason = std::string("cannot open converter at I/O port 0x378: ") + std::strerror(error_number);
        if (error_number == EPERM)
            return refused_opening(reason, "direct port access needs root or CAP_SYS_RAWIO; VANTOR_SOURCE=parport "
                                           "needs only the lp group");
        return refused_opening(reason, "this system gives no direct port access; use VANTOR_SOURCE=parport");
    }
    outb(data_lines_input, control_register);
    return {std::make_unique<ioport_source>(), "", ""};
}

#else

source_opening open_ioport_source(const std::string &)
{
    return refused_opening("cannot open converter at I/O port 0x378: direct port access exists only on x86",
                           "use VANTOR_SOURCE=parport");
}

#endif
