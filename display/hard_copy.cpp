/*
 * Copies the screen at once and leaves the encoding and writing to the picture writer, whose
 * thread later calls report_hard_copy with the outcome.
 */
#include "display/hard_copy.h"

#include <cstring>
#include <string>

#include "display/picture_file.h"
#include "display/picture_writer.h"
#include "sample/stderr_line.h"

namespace {

constexpr const char KIND[] = "hard copy";

// On the writer's thread. Each failure is said: every hard copy is asked for on its own.
void report_hard_copy(const std::string &path, bool saved, int error)
{
    if (saved) {
        // An empty text clears the trouble an earlier copy left under this kind.
        note_picture_trouble(KIND, "");
        return;
    }
    const std::string trouble = "cannot write the hard copy " + path + " (" +
                                (error ? std::strerror(error) : "the picture could not be saved") + ")";
    say_on_stderr("vantor: %s; make room there or mend its folder, then press F2 (or send SIGUSR2) again",
                  trouble.c_str());
    note_picture_trouble(KIND, trouble);
}

} // namespace

void save_hard_copy(BITMAP *target, int width, int height, const char *file_name)
{
    // The report may run after this function has returned, so it holds its own copy of the path
    // instead of the caller's pointer.
    const std::string path = file_name;
    write_picture_later({path, picture_format::bmp, copy_of_screen(target, width, height),
                         [path](bool saved, int error) { report_hard_copy(path, saved, error); }});
}
