/*
 * Decides at each call whether a picture is due, copies the screen and queues the copy for the
 * picture writer. The result comes back through a callback to report_snapshot, which speaks only
 * when saving starts to fail or works again. The schedule stays in the station, the failure flag
 * with the writer.
 */
#include "app/snapshot.h"

#include <cstring>

#include "display/picture_file.h"
#include "display/picture_writer.h"
#include "sample/stderr_line.h"

namespace {

// Only the picture writer's thread reads and sets it, one save after another.
bool snapshot_failing = false;

void report_snapshot(const snapshot_setting &setting, bool saved, int error)
{
    // Equal values mean a change: saved after failing, or failed after working. Otherwise the news
    // is old.
    if (saved != snapshot_failing)
        return;
    note_picture_trouble("snapshot", saved ? "" : "cannot write the snapshot " + setting.path + " (" +
                                                      (error ? std::strerror(error) : "the picture could not be saved") +
                                                      ")");
    if (saved)
        say_on_stderr("vantor: the snapshot %s is written again", setting.path.c_str());
    else
        say_on_stderr("vantor: cannot write the snapshot %s (%s); trying again every %d s", setting.path.c_str(),
                      error ? std::strerror(error) : "the picture could not be saved", setting.seconds);
    snapshot_failing = !saved;
}

} // namespace

void take_snapshot_if_due(station &st, std::chrono::steady_clock::time_point now)
{
    if (st.snapshot.seconds == 0 || now < st.next_snapshot)
        return;
    const std::chrono::seconds every(st.snapshot.seconds);
    // Counted from the due time, not from now, so that late passes add no drift: due at 60 s and
    // taken at 60.2 s, the next is at 120 s.
    st.next_snapshot += every;
    if (st.next_snapshot <= now)
        st.next_snapshot = now + every; // the first, or the loop was held up: no burst to catch up
    // A copy for the callback, which runs later on the writer's thread and must not reach into the
    // station.
    const snapshot_setting setting = st.snapshot;
    write_picture_later({setting.path, picture_format::png, copy_of_screen(st.target, st.lay.screen_w, st.lay.screen_h),
                         [setting](bool saved, int error) { report_snapshot(setting, saved, error); }});
}
