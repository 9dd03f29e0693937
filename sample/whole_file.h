// A file made whole or not at all: written into a new hidden file beside the target, every write,
// the flush to the disk and the close checked, and only then renamed over the target and the
// directory flushed. A reader sees the old file or the new one, also after a power cut; a symbolic
// link named as the target is replaced rather than followed. A device or a pipe as the target
// (/dev/null, a FIFO, /dev/stdout) is written into instead. Every failure removes the temporary
// file and leaves the old one as it was; each says why as an errno, the caller words it.
#pragma once

#include <string>
#include <string_view>

class whole_file {
public:
    whole_file() = default;
    whole_file(const whole_file &) = delete;
    whole_file &operator=(const whole_file &) = delete;
    ~whole_file();

    // Each returns 0 or the errno of what failed.
    int open(const std::string &path);
    int write(std::string_view bytes);
    // Puts the file in place under its name.
    int commit();

    // The temporary file's name while the file is open, for a caller that must remove it itself
    // (from a signal handler); empty for a device or a pipe.
    const std::string &temporary() const { return temporary_; }
    // Its descriptor, for a library that writes a file through a descriptor of its own
    // (/proc/self/fd/N) and reads it back; -1 for a device or a pipe, written in place.
    int temporary_descriptor() const { return temporary_.empty() ? -1 : fd_; }

private:
    int discard(int error);

    std::string path_;
    std::string temporary_;
    bool in_place_ = false;
    int fd_ = -1;
};

// The whole content at once: opened, written, put in place. 0 or the errno.
int write_whole_file(const std::string &path, std::string_view bytes);

// Removes the temporary files of path that a process killed while writing it left behind: those of
// processes that have ended, and this one's own (a process restarted under the same pid), so it is
// called before this process first writes path. Those of a live process are left to it.
void remove_stale_temporaries(const std::string &path);
