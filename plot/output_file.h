// A picture or an export, made whole or not at all (sample/whole_file.h), its failures worded for
// the tools' -o. A failure, or an interrupt, leaves nothing behind; the old file stays as it was.
#pragma once

#include <string>
#include <string_view>

#include "sample/whole_file.h"

class output_file {
public:
    output_file() = default;
    output_file(const output_file &) = delete;
    output_file &operator=(const output_file &) = delete;
    ~output_file();

    // Makes the temporary file beside path. "" or why the output cannot be written, with what to do.
    std::string open(const std::string &path);
    std::string write(std::string_view bytes);
    // whole_file::temporary_descriptor.
    int temporary_descriptor() const { return file_.temporary_descriptor(); }
    // Puts the file in place under its name.
    std::string commit();
    // The whole content at once: written, then put in place.
    std::string write_whole(std::string_view bytes);

private:
    // "" for no error; otherwise the message, and the temporary file is no longer the signals' to remove.
    std::string said(int error);

    std::string path_;
    whole_file file_;
};
