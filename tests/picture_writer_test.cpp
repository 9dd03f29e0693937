#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/history.h"
#include "app/main_loop.h"
#include "app/snapshot.h"
#include "display/hard_copy.h"
#include "display/picture_writer.h"
#include "display_fixture.h"
#include "file_fixture.h"

namespace {

// The writer answers at once when it works; the margin is for a busy machine.
constexpr std::chrono::seconds WRITER_MARGIN{60};

void wait_for_the_writer()
{
    ASSERT_TRUE(wait_for_pictures(WRITER_MARGIN)) << "the picture writer is stuck";
}

// Keeps the picture writer inside the report of a picture of its own until released (or the
// object goes), as a disk that has stopped answering would: what is handed over meanwhile waits.
class writer_held {
public:
    explicit writer_held(const std::string &path)
    {
        auto arrived = std::make_shared<std::promise<void>>();
        std::future<void> writing = arrived->get_future();
        const bitmap_ptr surface = filled(25);
        write_picture_later({path, picture_format::bmp, copy_of_screen(surface.get(), 320, 200),
                             [arrived, go = go_](bool, int) {
                                 arrived->set_value();
                                 go.wait();
                             }});
        writing.wait();
    }
    ~writer_held() { release(); }
    writer_held(const writer_held &) = delete;
    writer_held &operator=(const writer_held &) = delete;

    void release()
    {
        if (!released_)
            release_.set_value();
        released_ = true;
    }

private:
    std::promise<void> release_;
    std::shared_future<void> go_ = release_.get_future().share();
    bool released_ = false;
};

// One file written while newer pictures for it come: the one being written is finished, the
// waiting one gives way to the newest, and another file's picture keeps its turn.
TEST(PictureWriter, TheNewestWaitingPictureOfAFileWins)
{
    temp_dir dir;
    const std::string sun = dir.file("sun.bmp");
    const std::string other = dir.file("other.bmp");
    std::vector<std::string> reports; // read once the writer is idle, which orders it after them
    const auto order = [&](const std::string &path, int colour) {
        const bitmap_ptr surface = filled(colour);
        write_picture_later({path, picture_format::bmp, copy_of_screen(surface.get(), 320, 200),
                             [&reports, path, colour](bool saved, int) {
                                 reports.push_back(path + " " + std::to_string(colour) + (saved ? "" : " failed"));
                             }});
    };
    {
        writer_held busy(sun);
        EXPECT_EQ(pixel_of_saved(sun, 0, 0), 25) << "the picture being written was not finished";
        order(sun, 40);
        order(other, 44);
        order(sun, 48);
    }
    wait_for_the_writer();
    EXPECT_EQ(reports, (std::vector<std::string>{sun + " 48", other + " 44"}));
    EXPECT_EQ(pixel_of_saved(sun, 0, 0), 48);
    EXPECT_EQ(pixel_of_saved(other, 0, 0), 44);
}

TEST(PictureWriter, WaitingGivesUpOnAStuckWriteAndEndsWhenItIsDone)
{
    temp_dir dir;
    writer_held busy(dir.file("stuck.bmp"));
    EXPECT_FALSE(wait_for_pictures(std::chrono::milliseconds(50)));
    busy.release();
    EXPECT_TRUE(wait_for_pictures(WRITER_MARGIN));
}

TEST(HardCopy, ShowsTheScreenAsItWasWhenCopiedNotWhenWritten)
{
    temp_dir dir;
    const std::string name = dir.file("vantor.bmp");
    const bitmap_ptr surface = filled(40);
    {
        writer_held busy(dir.file("earlier.bmp"));
        save_hard_copy(surface.get(), 320, 200, name.c_str());
        EXPECT_FALSE(std::filesystem::exists(name)) << "the key wrote the picture itself";
        clear_to_color(surface.get(), 48); // the pass redraws before the writer gets to the copy
    }
    wait_for_the_writer();
    EXPECT_EQ(pixel_of_saved(name, 160, 100), 40);
}

// Width and height from a PNG's header; zeros when the file is not a PNG.
std::pair<unsigned, unsigned> png_size(const std::string &path)
{
    const std::string data = read_file(path);
    if (data.size() < 24 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        return {0, 0};
    const auto big_endian = [&](std::size_t at) {
        unsigned value = 0;
        for (std::size_t i = at; i < at + 4; ++i)
            value = value << 8 | static_cast<unsigned char>(data[i]);
        return value;
    };
    return {big_endian(16), big_endian(20)};
}

struct snapshot_station {
    memory_screen memory = make_screen(320, 200);
    sample_history history;
    flux_log log;
    station st;

    explicit snapshot_station(const std::string &path)
    {
        st.target = memory.bitmap.get();
        st.history = &history;
        st.log = &log;
        st.lay = memory.lay;
        st.snapshot = {1, path};
    }
};

TEST(Snapshot, APassEndsWhileItsPictureWaitsForTheDisk)
{
    temp_dir dir;
    snapshot_station camera(dir.file("sun.png"));
    {
        writer_held busy(dir.file("earlier.bmp"));
        run_pass(camera.st, (KEY_PLUS_PAD << 8) | '+');
        take_snapshot_if_due(camera.st, std::chrono::steady_clock::now());
        EXPECT_EQ(camera.st.vertical_zoom, FIRST_VERTICAL_ZOOM + 1) << "the key was not acted on";
        EXPECT_FALSE(std::filesystem::exists(dir.file("sun.png"))) << "the pass wrote the picture itself";
    }
    wait_for_the_writer();
    EXPECT_EQ(png_size(dir.file("sun.png")), std::make_pair(320u, 200u));
}

// Standard error goes to a file while the object lives.
class stderr_to_file {
public:
    explicit stderr_to_file(const std::string &path) : saved_(dup(STDERR_FILENO))
    {
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(file, STDERR_FILENO);
        close(file);
    }
    ~stderr_to_file()
    {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    stderr_to_file(const stderr_to_file &) = delete;
    stderr_to_file &operator=(const stderr_to_file &) = delete;

private:
    int saved_;
};

TEST(Snapshot, SaysOnceThatItCannotBeWrittenAndOnceThatItIsAgain)
{
    temp_dir dir;
    const std::string web = dir.file("web");
    snapshot_station camera(web + "/sun.png");
    const auto start = std::chrono::steady_clock::now();
    {
        stderr_to_file said(dir.file("said"));
        for (int second = 0; second < 4; ++second) {
            if (second == 2)
                std::filesystem::create_directory(web); // the web directory comes back
            take_snapshot_if_due(camera.st, start + std::chrono::seconds(second));
            wait_for_the_writer();
        }
    }
    EXPECT_EQ(read_file(dir.file("said")),
              "vantor: cannot write the snapshot " + web + "/sun.png (No such file or directory); trying again "
              "every 1 s\nvantor: the snapshot " + web + "/sun.png is written again\n");
    EXPECT_EQ(png_size(web + "/sun.png"), std::make_pair(320u, 200u));
}

} // namespace
