/*
 * Drives output_file through real files, links, pipes and devices in a temporary directory. Its
 * calls answer with a message, empty on success, so the tests compare with "" or search the text.
 * For an ordinary name the bytes stay out of sight from open through write until commit, while a
 * pipe or device takes them directly. Counting the directory's entries afterwards shows whether a
 * temporary file stayed behind.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "file_fixture.h"
#include "plot/output_file.h"

namespace {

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
    // Writing through this link would change the target; a rename over it replaces the link alone.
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
    // Group and other bits only: with a umask of 022 this expects 044. umask can be read only by
    // setting it, so the lambda puts the old value straight back. A private 0600 file moved into
    // place would give 0.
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
        file_size_limit full(1000); // a disk that fills
        const std::string wrong = out.write(std::string(5000, 'x'));
        EXPECT_NE(wrong.find("cannot write " + path + " (File too large); free some space"), std::string::npos)
            << wrong;
    }
    EXPECT_EQ(read_file(path), "old");
    // out is still alive here, so the failed write must leave no temporary name for the destructor
    // to remove.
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
    for (const auto &c : cases) {
        output_file out;
        const std::string wrong = out.open(c.path);
        EXPECT_NE(wrong.find("cannot write " + c.path + " " + c.message), std::string::npos) << wrong;
    }
    EXPECT_EQ(entries(dir.path()), 0u);
}

// -o /dev/null, -o a FIFO or -o /dev/stdout: what the name stands for takes the bytes and stays what
// it was. A rename would have put a regular file in /dev's place.
TEST(OutputFile, ADeviceOrAPipeIsWrittenIntoNotReplaced)
{
    // Hands back the first error, or an empty string when both open and write_whole succeed.
    const auto put = [](const std::string &path, const std::string &bytes) {
        output_file out;
        const std::string wrong = out.open(path);
        return wrong.empty() ? out.write_whole(bytes) : wrong;
    };
    temp_dir dir;
    const std::string fifo = dir.file("reader");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir.file("stdout");
    ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
    for (const std::string &path : {fifo, link}) {
        // A reader there first, so that the writer's open does not wait; the pipe holds the bytes.
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        ASSERT_EQ(put(path, "to the reader"), "") << path;
        char got[64] = {};
        // The text is 13 bytes; the last byte of got stays zero to end the string for the next
        // check.
        EXPECT_EQ(read(reader, got, sizeof got - 1), 13) << path;
        EXPECT_STREQ(got, "to the reader") << path;
        close(reader);
    }
    const std::string null = dir.file("null");
    // Making a device node needs privilege. The skip comes after the pipe rounds, so those count
    // either way, but the checks below do not run.
    if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "no device node can be made here (not root)";
    EXPECT_EQ(put(null, "nothing"), "");
    struct stat status;
    ASSERT_EQ(lstat(null.c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode)) << "the device was replaced";
    struct stat linked;
    ASSERT_EQ(lstat(link.c_str(), &linked), 0);
    EXPECT_TRUE(S_ISLNK(linked.st_mode)) << "the link to the pipe was replaced";
    EXPECT_EQ(entries(dir.path()), 3u) << "no temporary file is left";
}

} // namespace
