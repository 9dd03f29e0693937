// The network's pieces without a broker: the broker's URL, the log read as an outbox from a
// cursor, and the archive's placing of messages.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <tuple>
#include <vector>

#include "file_fixture.h"
#include "network/archive.h"
#include "network/log_outbox.h"
#include "network/network_settings.h"
#include "sample/back_off.h"
#include "sample/whole_file.h"

namespace {

std::string line(int day, int second, int flux)
{
    char text[64];
    std::snprintf(text, sizeof text, "2026-%02d-%02d 10:00:%02d:00 %03d\n", day, day, second, flux);
    return text;
}

// Everything the outbox gives from the cursor on, a batch at a time: "file@offset:bytes" each.
std::vector<std::string> drained(log_outbox &outbox, log_position &from, std::size_t limit = 4096)
{
    std::vector<std::string> batches;
    log_batch batch;
    while (outbox.next_batch(from, limit, batch)) {
        batches.push_back(batch.start.file + "@" + std::to_string(batch.start.offset) + ":" + batch.bytes);
        from = batch.start;
        from.offset = batch.end;
    }
    return batches;
}

descriptor open_directory(const std::string &path)
{
    return descriptor(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::set<std::string> names_in(const std::string &path)
{
    std::set<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR *)> entries(opendir(path.c_str()), closedir);
    while (const dirent *entry = entries ? readdir(entries.get()) : nullptr) {
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
            names.insert(entry->d_name);
    }
    return names;
}

// A process that has ended, and been waited for: its pid names nobody (for the moment of a test).
pid_t ended_pid()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

} // namespace

TEST(BackOff, DoublesToItsLongestDrawnFromTheUpperHalfAndStartsAgainAfterASuccess)
{
    using std::chrono::milliseconds;
    const milliseconds longest_for_failures[] = {milliseconds(250),  milliseconds(500),  milliseconds(1000),
                                                 milliseconds(2000), milliseconds(4000), milliseconds(8000),
                                                 milliseconds(8000), milliseconds(8000)};
    back_off retries;
    std::set<milliseconds::rep> first_pauses;
    for (int round = 0; round < 50; ++round) {
        for (const milliseconds longest : longest_for_failures) {
            const milliseconds pause = retries.next_pause();
            EXPECT_GE(pause, longest / 2) << "round " << round;
            EXPECT_LE(pause, longest) << "round " << round;
            if (longest == longest_for_failures[0])
                first_pauses.insert(pause.count());
        }
        retries.reset();
    }
    EXPECT_GT(first_pauses.size(), 1u) << "every pause alike: stations that lost the broker would come back at once";
}

TEST(BrokerUrl, TakesMqttAndMqttsAndRefusesTheRest)
{
    struct row {
        const char *url;
        bool understood;
        bool tls;
        const char *host;
        int port;
    };
    const row rows[] = {
        {"mqtt://127.0.0.1:1883", true, false, "127.0.0.1", 1883},
        {"mqtts://broker.example.org", true, true, "broker.example.org", 8883},
        {"mqtt://[::1]:1884/", true, false, "::1", 1884},
        {"mqtt://host", true, false, "host", 1883},
        {"http://host:80", false, false, "", 0},
        {"mqtt://:1883", false, false, "", 0},
        {"mqtt://host:0", false, false, "", 0},
        {"mqtt://host:99999", false, false, "", 0},
        {"mqtt://user@host:1883", false, false, "", 0},
        {"mqtt://[::1", false, false, "", 0},
    };
    for (const row &r : rows) {
        broker_address address;
        const std::string refusal = read_broker_url(r.url, address);
        EXPECT_EQ(refusal.empty(), r.understood) << r.url << ": " << refusal;
        if (r.understood) {
            EXPECT_EQ(address.tls, r.tls) << r.url;
            EXPECT_EQ(address.host, r.host) << r.url;
            EXPECT_EQ(address.port, r.port) << r.url;
        }
    }
}

TEST(ArchiveNames, NeverAPathOfTheirOwn)
{
    for (const char *name : {"flux.log", "flux-2026-12-25.log", "flux log.txt"})
        EXPECT_TRUE(safe_file_name(name)) << name;
    for (const char *name : {"", ".", "..", ".flux", "a/b", "../flux.log", "line\nend"})
        EXPECT_FALSE(safe_file_name(name)) << name;
    EXPECT_TRUE(safe_indicator("shed-1_a.b"));
    for (const char *indicator : {"", "..", "a b", "a/b", "+", "#"})
        EXPECT_FALSE(safe_indicator(indicator)) << indicator;
}

TEST(Outbox, WholeLinesInBatchesAndTheFilesOfAPatternInTheOrderOfTheirReadings)
{
    temp_dir dir;
    // Day before month: the names sort the other way round from the readings.
    write_file(dir.file("flux-02-01.log"), line(1, 0, 1) + line(1, 1, 2));
    write_file(dir.file("flux-01-02.log"), line(2, 0, 3));
    write_file(dir.file("other.txt"), "not a log\n");
    log_outbox outbox(dir.file("flux-%d-%m.log"));
    log_position from;
    EXPECT_EQ(drained(outbox, from, 30),
              (std::vector<std::string>{"flux-02-01.log@0:" + line(1, 0, 1), "flux-02-01.log@27:" + line(1, 1, 2),
                                        "flux-01-02.log@0:" + line(2, 0, 3)}));

    // A line on its way waits for its end; then the rest follows from the same place.
    const std::string half = line(2, 1, 4).substr(0, 10);
    write_file(dir.file("flux-01-02.log"), line(2, 0, 3) + half);
    EXPECT_TRUE(drained(outbox, from).empty());
    write_file(dir.file("flux-01-02.log"), line(2, 0, 3) + line(2, 1, 4));
    EXPECT_EQ(drained(outbox, from), std::vector<std::string>{"flux-01-02.log@27:" + line(2, 1, 4)});
    EXPECT_EQ(outbox.notice(), "");

    // A file replaced by a shorter one is published again from its start, and said.
    write_file(dir.file("flux-01-02.log"), line(2, 5, 9));
    EXPECT_EQ(drained(outbox, from), std::vector<std::string>{"flux-01-02.log@0:" + line(2, 5, 9)});
    EXPECT_NE(outbox.notice(), "");
}

TEST(Outbox, TheCursorSurvivesAndADamagedOneIsNoCursor)
{
    temp_dir dir;
    const log_position cursor{"flux log-1.log", 12345, "2026-12-25 10:15:03:27"};
    ASSERT_EQ(save_cursor(dir.file("cursor"), cursor), 0);
    log_position loaded;
    ASSERT_TRUE(load_cursor(dir.file("cursor"), loaded));
    EXPECT_EQ(loaded.file, cursor.file);
    EXPECT_EQ(loaded.offset, cursor.offset);
    EXPECT_EQ(loaded.first_stamp, cursor.first_stamp);
    for (const char *damaged : {"", "vantor cursor 1\n12x\n\nflux.log\n", "vantor cursor 1\n12\n", "cursor\n1\n\nf\n"}) {
        write_file(dir.file("cursor"), damaged);
        EXPECT_FALSE(load_cursor(dir.file("cursor"), loaded)) << damaged;
    }
    EXPECT_FALSE(load_cursor(dir.file("none"), loaded));
}

// A station killed while saving its cursor leaves the temporary file behind: the next start removes
// those of processes gone and its own pid's (a station restarted under the same pid), never a live
// process's, nor another file's.
TEST(Outbox, AStationsStartRemovesTheCursorsLeftByAKillDuringASave)
{
    temp_dir dir;
    const std::string cursor = dir.file("vantor-network.cursor");
    ASSERT_EQ(save_cursor(cursor, {"flux.log", 27, "2026-12-25 10:15:03:27"}), 0);
    const std::string dead = std::to_string(ended_pid()), own = std::to_string(getpid()),
                      live = std::to_string(getppid());
    const std::set<std::string> stale = {".vantor-network.cursor-" + dead + "-0",
                                         ".vantor-network.cursor-" + own + "-3"};
    const std::set<std::string> kept = {"vantor-network.cursor", ".vantor-network.cursor-" + live + "-1",
                                        ".vantor-network.cursor-" + dead, ".vantor-network.cursor-x-1",
                                        ".other-" + dead + "-0", "flux.log"};
    for (const std::set<std::string> *names : {&stale, &kept})
        for (const std::string &name : *names)
            if (name != "vantor-network.cursor")
                write_file(dir.file(name), "x");
    remove_stale_temporaries(cursor);
    EXPECT_EQ(names_in(dir.path()), kept);
    log_position loaded;
    EXPECT_TRUE(load_cursor(cursor, loaded));
}

TEST(Archive, EachMessageLandsOnceInItsPlace)
{
    temp_dir dir;
    archive files(open_directory(dir.path()), dir.path());
    const std::string first = line(1, 0, 1), second = line(1, 1, 2);
    EXPECT_EQ(files.place("s1", "flux.log", 27, second), "");
    EXPECT_EQ(files.place("s1", "flux.log", 0, first), "");
    EXPECT_EQ(files.place("s1", "flux.log", 27, second), "");
    EXPECT_EQ(files.place("s1", "flux.log", 0, first + second), "");
    EXPECT_EQ(files.make_durable(), "");
    EXPECT_EQ(read_file(dir.file("s1/flux.log")), first + second);
}

// What the archive tells a station: whole up to a gap, received past it, the gap filled late; and
// the same measured on the disk by the next run.
// A station's file replaced under its name (rotated by copying and truncating it) begins with other
// readings: the archived copy is set aside whole rather than overwritten at its start. A message
// delivered again, or the start of a file whose later part came first, is no replacement.
TEST(Archive, AReplacedFileIsSetAsideNotOverwritten)
{
    temp_dir dir;
    archive files(open_directory(dir.path()), dir.path());
    const std::string old_first = line(1, 0, 1), old_second = line(1, 1, 2), new_first = line(2, 0, 3);
    EXPECT_EQ(files.place("s1", "flux.log", 27, old_second), "");
    EXPECT_EQ(files.place("s1", "flux.log", 0, old_first), "") << "the start of a file whose end came first";
    EXPECT_EQ(files.place("s1", "flux.log", 0, old_first), "") << "delivered again";
    EXPECT_EQ(files.place("s1", "flux.log", 0, new_first), "");
    EXPECT_EQ(files.place("s1", "flux.log", 0, new_first), "") << "the new file's start delivered again";
    EXPECT_EQ(files.make_durable(), "");
    EXPECT_EQ(read_file(dir.file("s1/flux.log")), new_first);
    EXPECT_EQ(read_file(dir.file("s1/flux.log.1")), old_first + old_second);
    EXPECT_EQ(files.archived_files("s1").back().whole, new_first.size());
}

TEST(Archive, ItKnowsHowFarEachFileIsWhole)
{
    temp_dir dir;
    const std::string a = line(1, 0, 1), b = line(1, 1, 2), c = line(1, 2, 3);
    const auto told = [](archive &files) {
        std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> seen;
        for (const archived_file &file : files.archived_files("s1"))
            seen.emplace_back(file.file, file.whole, file.received);
        return seen;
    };
    using told_files = std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>>;
    {
        archive files(open_directory(dir.path()), dir.path());
        ASSERT_EQ(files.place("s1", "flux.log", 0, a), "");
        ASSERT_EQ(files.place("s1", "flux.log", 54, c), "");
        ASSERT_EQ(files.place("s1", "other.log", 0, a), "");
        EXPECT_EQ(told(files), (told_files{{"flux.log", 27, 81}, {"other.log", 27, 27}}));
        EXPECT_EQ(files.take_changed(), std::set<std::string>{"s1"});
        EXPECT_TRUE(files.take_changed().empty());
    }
    archive files(open_directory(dir.path()), dir.path());
    ASSERT_EQ(files.place("s1", "other.log", 27, b), "");
    EXPECT_EQ(told(files), (told_files{{"flux.log", 27, 81}, {"other.log", 54, 54}}));
    ASSERT_EQ(files.place("s1", "flux.log", 27, b), "");
    EXPECT_EQ(told(files), (told_files{{"other.log", 54, 54}, {"flux.log", 81, 81}}));
}

TEST(Archive, AFullDiskIsSaid)
{
    small_disk disk(64 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why_not();
    archive files(open_directory(disk.path()), disk.path());
    ASSERT_EQ(files.place("s1", "flux.log", 0, "x"), "");
    ASSERT_TRUE(disk.fill_leaving("filler", 0));
    // Said when the bytes are written: as they are placed, or as they are made durable.
    std::string failure = files.place("s1", "flux.log", 1, std::string(64 * 1024, 'y'));
    if (failure.empty())
        failure = files.make_durable();
    EXPECT_NE(failure.find("No space left on device"), std::string::npos) << failure;
}

// One session's collector at a time on an archive: the second is refused, naming the first; a
// collector of another session (another broker's) shares it; the lock goes with its holder.
TEST(Archive, ALockKeepsASecondCollectorOfTheSameSessionOut)
{
    temp_dir dir;
    const descriptor folder = open_directory(dir.path());
    std::string refusal;
    descriptor first = lock_archive(folder.get(), dir.path(), "vantor-collect", refusal);
    ASSERT_TRUE(first.is_open()) << refusal;
    descriptor second = lock_archive(folder.get(), dir.path(), "vantor-collect", refusal);
    EXPECT_FALSE(second.is_open());
    EXPECT_NE(refusal.find("(pid " + std::to_string(getpid()) + ")"), std::string::npos) << refusal;
    refusal.clear();
    EXPECT_TRUE(lock_archive(folder.get(), dir.path(), "region/2", refusal).is_open()) << refusal;
    first.reset();
    EXPECT_TRUE(lock_archive(folder.get(), dir.path(), "vantor-collect", refusal).is_open()) << refusal;
    for (const std::string &name : names_in(dir.path()))
        EXPECT_FALSE(safe_indicator(name)) << name << ": a lock taken for a station's folder";
}

// A message refused for the hole it would leave is told as received past what is whole, so that
// the station sends again what the archive lacks; nothing of it is written.
TEST(Archive, ItTellsHowMuchOfAFileItHoldsAndWhatCameBeyond)
{
    temp_dir dir;
    {
        archive files(open_directory(dir.path()), dir.path());
        EXPECT_EQ(files.held("s1", "flux.log"), 0u);
        ASSERT_EQ(files.place("s1", "flux.log", 0, line(1, 0, 1)), "");
        ASSERT_EQ(files.place("s1", "flux.log", 54, line(1, 2, 3)), "");
        EXPECT_EQ(files.held("s1", "flux.log"), 81u) << "gaps included";
    }
    archive later(open_directory(dir.path()), dir.path());
    EXPECT_EQ(later.held("s1", "flux.log"), 81u) << "from the disk";
    later.note_refused("s1", "flux.log", 5000);
    later.note_refused("s1", "other.log", 700);
    const std::vector<archived_file> &told = later.archived_files("s1");
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(std::make_tuple(told[0].file, told[0].whole, told[0].received),
              std::make_tuple(std::string("flux.log"), std::uint64_t{27}, std::uint64_t{5000}));
    EXPECT_EQ(std::make_tuple(told[1].file, told[1].whole, told[1].received),
              std::make_tuple(std::string("other.log"), std::uint64_t{0}, std::uint64_t{700}));
    EXPECT_EQ(later.held("s1", "flux.log"), 81u);
    EXPECT_EQ(later.take_changed(), std::set<std::string>{"s1"});
    EXPECT_EQ(names_in(dir.file("s1")), std::set<std::string>{"flux.log"});
}

// The station's description beside its logs: written whole, replaced when it differs, never taken
// for a log (nor told as one); a FIFO in its place is refused rather than waited on.
TEST(Archive, KeepsTheStationsDescriptionBesideItsLogs)
{
    temp_dir dir;
    {
        archive files(open_directory(dir.path()), dir.path());
        ASSERT_EQ(files.keep_description("s1", "name = \"Shed dish\"\n"), "");
        EXPECT_EQ(read_file(dir.file("s1/station.toml")), "name = \"Shed dish\"\n");
        ASSERT_EQ(files.keep_description("s1", "name = \"Roof\"\n"), "");
        EXPECT_EQ(read_file(dir.file("s1/station.toml")), "name = \"Roof\"\n");
        ASSERT_EQ(files.place("s1", "flux.log", 0, line(1, 0, 1)), "");
        ASSERT_EQ(files.make_durable(), "");
    }
    EXPECT_EQ(names_in(dir.file("s1")), (std::set<std::string>{"flux.log", "station.toml"}));
    archive later(open_directory(dir.path()), dir.path());
    ASSERT_EQ(later.place("s1", "flux.log", 27, line(1, 1, 2)), "");
    for (const archived_file &told : later.archived_files("s1"))
        EXPECT_EQ(told.file, "flux.log");
    EXPECT_FALSE(archived_log_name("station.toml"));
    EXPECT_TRUE(archived_log_name("station.toml.1"));

    ASSERT_EQ(mkdir(dir.file("s2").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir.file("s2/station.toml").c_str(), 0644), 0);
    EXPECT_NE(later.keep_description("s2", "name = \"x\"\n").find("not a regular file"), std::string::npos);
}
