// Files for tests: a private directory, whole-file reads and writes, a disk that fills.
#pragma once

#include <sys/resource.h>

#include <string>

// A fresh directory under the system's temporary one, removed by the destructor.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Changes the working directory for the lifetime of the object.
class working_dir {
public:
    explicit working_dir(const std::string &path);
    ~working_dir();

private:
    std::string previous_;
};

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &content);

// The process may make files grow only up to this size while the object lives: a write stops
// part-way there, as on a disk that fills, for root too.
class file_size_limit {
public:
    explicit file_size_limit(rlim_t bytes);
    ~file_size_limit();

private:
    rlimit saved_;
    void (*previous_handler_)(int);
};
