// Replays the bytes of a file, one per reading, round and round: recorded streams and tests.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "acquisition/descriptor.h"
#include "acquisition/source_registry.h"

namespace {

// A recorded day at 100 ms is under a megabyte; anything near this is not a recording.
constexpr off_t LARGEST_FILE = 64L * 1024 * 1024;

class file_source : public converter_source {
public:
    explicit file_source(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

    int read() override
    {
        const int value = bytes_[next_];
        next_ = (next_ + 1) % bytes_.size();
        return value;
    }

private:
    std::vector<unsigned char> bytes_;
    std::size_t next_ = 0;
};

const char *not_regular(mode_t mode)
{
    if (S_ISDIR(mode))
        return "it is a directory";
    if (S_ISFIFO(mode))
        return "it is a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "it is a device";
    if (S_ISSOCK(mode))
        return "it is a socket";
    return "it is not a regular file";
}

bool read_whole(int fd, std::vector<unsigned char> &bytes)
{
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

source_opening load(int fd, const std::string &path)
{
    const std::string refused = "cannot open converter file " + path + ": ";
    const std::string way_out = "name a recorded byte stream, a regular file of up to 64 MiB";
    struct stat status;
    if (fstat(fd, &status) != 0)
        return refuse(refused + std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return refuse(refused + not_regular(status.st_mode), way_out);
    if (status.st_size == 0)
        return refuse(refused + "the file is empty", way_out);
    if (status.st_size > LARGEST_FILE)
        return refuse(refused + "it is larger than 64 MiB", way_out);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(status.st_size));
    if (!read_whole(fd, bytes))
        return refuse(refused + "read error");
    return {std::make_unique<file_source>(std::move(bytes)), "", ""};
}

} // namespace

source_opening open_file_source(const std::string &path)
{
    if (path.empty())
        return refuse("cannot open converter file: no path given (VANTOR_SOURCE=file:PATH)");
    // Without O_NONBLOCK a FIFO with no writer would hold the start-up for ever.
    const descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.is_open())
        return refuse("cannot open converter file " + path + ": " + std::strerror(errno));
    return load(file.get(), path);
}
