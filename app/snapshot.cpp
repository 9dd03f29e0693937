#include "app/snapshot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "display/picture_file.h"

void take_snapshot_if_due(station &st, std::chrono::steady_clock::time_point now)
{
    if (st.snapshot.seconds == 0 || now < st.next_snapshot)
        return;
    const std::chrono::seconds every(st.snapshot.seconds);
    st.next_snapshot += every;
    if (st.next_snapshot <= now)
        st.next_snapshot = now + every; // the first, or the loop was held up: no burst to catch up
    errno = 0;
    const bool saved = save_screen_picture(st.target, st.lay.screen_w, st.lay.screen_h, st.snapshot.path.c_str(),
                                           picture_format::png);
    if (saved == st.snapshot_failing) {
        if (saved)
            std::fprintf(stderr, "vantor: the snapshot %s is written again\n", st.snapshot.path.c_str());
        else
            std::fprintf(stderr, "vantor: cannot write the snapshot %s (%s); trying again every %d s\n",
                         st.snapshot.path.c_str(), errno ? std::strerror(errno) : "the picture could not be saved",
                         st.snapshot.seconds);
        st.snapshot_failing = !saved;
    }
}
