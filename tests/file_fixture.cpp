/*
 * Objects that change something in the file system or the process when constructed and put it back
 * when destroyed, with helpers for whole files.
 */
#include "file_fixture.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

temp_dir::temp_dir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vantor-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
}

temp_dir::~temp_dir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

working_dir::working_dir(const std::string &path) : previous_(std::filesystem::current_path().string())
{
    std::filesystem::current_path(path);
}

working_dir::~working_dir()
{
    std::filesystem::current_path(previous_);
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::string &path, const std::string &content)
{
    std::ofstream(path, std::ios::binary) << content;
}

file_size_limit::file_size_limit(rlim_t bytes)
{
    getrlimit(RLIMIT_FSIZE, &saved_);
    // By default this signal ends the process; ignored, it lets the write fail with an error that
    // the code under test can handle.
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit is lowered, because an ordinary process could not raise the hard one
    // again in the destructor.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

file_size_limit::~file_size_limit()
{
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
}
