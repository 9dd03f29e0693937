/*
 * Makes temporary files that lose their name at once and live on through the descriptor.
 */
#include "sample/scratch_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

std::string scratch_directory()
{
    const char *directory = std::getenv("TMPDIR");
    return directory && *directory ? directory : "/tmp";
}

descriptor scratch_file(int &error)
{
    std::string name = scratch_directory() + "/vantor-XXXXXX";
    descriptor file(mkostemp(name.data(), O_CLOEXEC));
    // errno is read before unlink can change it.
    error = file.is_open() ? 0 : errno;
    if (file.is_open())
        unlink(name.c_str());
    return file;
}
