/*
 * Checks that output_file shows a file under its final name only after open, write and commit have
 * all succeeded. The tests look at the directory as well as the returned messages, where an empty
 * string means success, so a leftover under any name is noticed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "file_fixture.h"
#include "plot/output_file.h"

namespace {

// Counts direct entries only; a symbolic link counts as one, whatever it points to.
std::size_t entries(const std::string &directory)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(directory))
        ++count;
    return count;
}

TEST(OutputFile, AppearsWholeUnderItsNameAndReplacesALinkNotItsTarget)
{
    temp_dir dir;
    const std::string target = dir.file("someone-elses.png");
    write_file(target, "theirs");
    const std::string path = dir.file("day.png");
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    output_file out;
    ASSERT_EQ(out.open(path), "");
    EXPECT_EQ(out.write("new "), "");
    EXPECT_EQ(out.write("picture"), "");
    EXPECT_EQ(read_file(path), "theirs") << "nothing shows before the commit";
    ASSERT_EQ(out.commit(), "");
    EXPECT_EQ(read_file(path), "new picture");
    EXPECT_EQ(read_file(target), "theirs");
    EXPECT_EQ(entries(dir.path()), 2u) << "no temporary file is left";
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // umask can only be read by setting it, so the lambda sets 0 and puts the old value back at
    // once. With a mask of 022 the expected bits are 0666 & ~022 & 0077 = 044.
    EXPECT_EQ(status.st_mode & 0077, 0666 & ~[] { const mode_t mask = umask(0); umask(mask); return mask; }() & 0077)
        << "as readable as any file the user makes";
}

TEST(OutputFile, AFailedWriteLeavesTheOldFileAndNothingElse)
{
    temp_dir dir;
    const std::string path = dir.file("day.csv");
    write_file(path, "old");
    output_file out;
    ASSERT_EQ(out.open(path), "");
    {
        // The 5000 bytes cross the 1000-byte limit, so the write fails part-way. The inner scope
        // restores the limit before the checks below, while out is still alive: the single entry
        // shows that the failure itself leaves nothing behind, without waiting for the destructor.
        file_size_limit full(1000); // a disk that fills
        const std::string wrong = out.write(std::string(5000, 'x'));
        EXPECT_NE(wrong.find("cannot write " + path + " (File too large); free some space"), std::string::npos)
            << wrong;
    }
    EXPECT_EQ(read_file(path), "old");
    EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(OutputFile, ADirectoryThatCannotHoldItIsSaidAtOnce)
{
    temp_dir dir;
    struct {
        std::string path;
        const char *message;
    } const cases[] = {
        {dir.file("plots/day.png"), "(No such file or directory); make its directory first"},
        {dir.path(), "(Is a directory); choose a file name"},
    };
    // Both paths must fail in open, before any write, and neither attempt may leave an entry in
    // dir.
    for (const auto &c : cases) {
        output_file out;
        const std::string wrong = out.open(c.path);
        EXPECT_NE(wrong.find("cannot write " + c.path + " " + c.message), std::string::npos) << wrong;
    }
    EXPECT_EQ(entries(dir.path()), 0u);
}

} // namespace
