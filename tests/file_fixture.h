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

// A small tmpfs of its own, mounted while the object lives: a disk that really fills (ENOSPC).
// Mounting needs root; where it cannot be had, mounted() is false and why_not() says why.
class small_disk {
public:
    explicit small_disk(std::size_t bytes);
    ~small_disk();
    small_disk(const small_disk &) = delete;
    small_disk &operator=(const small_disk &) = delete;

    bool mounted() const { return why_not_.empty(); }
    const std::string &why_not() const { return why_not_; }
    const std::string &path() const { return dir_.path(); }
    std::string file(const std::string &name) const { return dir_.file(name); }
    // Fills the disk with a file of that name up to the last free bytes; false when it could not.
    bool fill_leaving(const std::string &name, std::size_t free_bytes) const;

private:
    temp_dir dir_;
    std::string why_not_;
};
