// Replays the bytes of a file, one per reading, round and round: recorded streams and tests.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "acquisition/converter_source.h"

namespace {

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

} // namespace

source_opening open_file_source(const std::string &path)
{
    if (path.empty())
        return refuse("cannot open converter file: no path given (VANTOR_SOURCE=file:PATH)");
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        return refuse("cannot open converter file " + path + ": Is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return refuse("cannot open converter file " + path + ": " + std::strerror(errno));
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return refuse("cannot open converter file " + path + ": read error");
    if (bytes.empty())
        return refuse("cannot open converter file " + path + ": the file is empty");
    return {std::make_unique<file_source>(std::move(bytes)), ""};
}
