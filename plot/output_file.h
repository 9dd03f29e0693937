// A picture or an export, made whole or not at all: written into a new file of a unique name beside
// the output, every write, the flush to the disk and the close checked, and only then renamed over
// the output. A failure, or an interrupt, leaves nothing behind; the old file stays as it was.
#pragma once

#include <string>
#include <string_view>

class output_file {
public:
    output_file() = default;
    output_file(const output_file &) = delete;
    output_file &operator=(const output_file &) = delete;
    ~output_file();

    // Makes the temporary file beside path. "" or why the output cannot be written, with what to do.
    std::string open(const std::string &path);
    std::string write(std::string_view bytes);
    // Puts the file in place under its name.
    std::string commit();
    // The whole content at once: written, then put in place.
    std::string write_whole(std::string_view bytes);

private:
    std::string failure(int error) const;
    void discard();

    std::string path_;
    std::string temporary_;
    int fd_ = -1;
};
