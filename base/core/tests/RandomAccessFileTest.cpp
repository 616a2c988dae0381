/*
 * Exercises RandomAccessFile on files in a temporary directory: the three ways to open, the
 * position that reads, writes and seeks share, and the errors that carry the system's text.
 * Results are often checked a second time by reading the file with the test helpers, independently
 * of the class. The last test moves an open file from one object to another.
 */
#include "base/core/io/RandomAccessFile.h"

#include "TestSupport.h"
#include "base/core/object/Exception.h"

#include "gtest/gtest.h"

using namespace base::core;
using testsupport::ioMessage;
using testsupport::TempDir;

using Access = RandomAccessFile::Access;

TEST(RandomAccessFile, MissingFileNamesPathAndSystemText)
{
    TempDir dir;
    const std::string path = dir.file("missing");
    // Neither mode creates a file, which the check after the loop confirms. Creating is left to
    // CreateTruncate.
    for (Access access : {Access::Read, Access::ReadWrite}) {
        RandomAccessFile file;
        EXPECT_EQ(ioMessage([&] { file.open(String(path), access); }), path + ": No such file or directory");
        EXPECT_FALSE(file.isOpen());
    }
    EXPECT_FALSE(testsupport::fileExists(path));
}

TEST(RandomAccessFile, CreateTruncatesAndReadsBackWhatWasWritten)
{
    TempDir dir;
    const std::string path = dir.file("f");
    // Longer than what is written later, so old bytes would show at the end if opening didn't
    // truncate.
    testsupport::writeFile(path, "old content that is longer");
    RandomAccessFile file;
    file.open(String(path), Access::CreateTruncate);
    EXPECT_EQ(file.size(), 0);
    file.write("abcdef", 6);
    EXPECT_EQ(file.position(), 6);
    file.seek(2);
    // Filled with zeros and larger than what is left: from position 2 of 6 the read returns 4
    // bytes, and the zero after them ends the string for the comparison.
    char buffer[8] = {};
    EXPECT_EQ(file.read(buffer, sizeof(buffer)), 4u);
    EXPECT_STREQ(buffer, "cdef");
    EXPECT_EQ(file.read(buffer, sizeof(buffer)), 0u) << "0 at the end of the file";
    // Moves back from the end, 6 - 3 = 3, and returns the new position. The byte there is 'd'.
    EXPECT_EQ(file.seekRelative(-3), 3);
    EXPECT_EQ(file.read(buffer, 1), 1u);
    EXPECT_EQ(buffer[0], 'd');
    file.close();
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(testsupport::readFile(path), "abcdef");
}

TEST(RandomAccessFile, WritePastTheEndLeavesAHoleOfZeros)
{
    TempDir dir;
    const std::string path = dir.file("f");
    RandomAccessFile file;
    file.open(String(path), Access::CreateTruncate);
    // Seeking past the end doesn't change the file; the write at 1000 does, which gives 1000 zeros
    // and one byte, 1001 in all.
    file.seek(1000);
    file.write("x", 1);
    EXPECT_EQ(file.size(), 1001);
    EXPECT_EQ(testsupport::readFile(path), std::string(1000, '\0') + "x");
}

TEST(RandomAccessFile, FailuresCarryTheSystemText)
{
    TempDir dir;
    const std::string path = dir.file("f");
    testsupport::writeFile(path, "data");
    RandomAccessFile file;
    file.open(String(path), Access::Read);
    EXPECT_EQ(ioMessage([&] { file.write("x", 1); }), "Bad file descriptor");
    EXPECT_EQ(ioMessage([&] { file.seek(-1); }), "Invalid argument");
    // The position is still 0, so this would land at -100. The system refuses it and leaves the
    // position alone, as checked below.
    EXPECT_EQ(ioMessage([&] { file.seekRelative(-100); }), "Invalid argument");
    EXPECT_TRUE(file.isOpen()) << "the file stays open after a failure";
    EXPECT_EQ(file.position(), 0);

    RandomAccessFile directory;
    // A directory can be opened for reading on Linux, so the error comes with the first read and
    // not from open.
    directory.open(String(dir.path()), Access::Read);
    char c;
    EXPECT_EQ(ioMessage([&] { directory.read(&c, 1); }), "Is a directory");
}

TEST(RandomAccessFile, ReadersSeeWhatAnotherOpenerWrites)
{
    TempDir dir;
    const std::string path = dir.file("f");
    RandomAccessFile writer;
    writer.open(String(path), Access::CreateTruncate);
    RandomAccessFile reader;
    reader.open(String(path), Access::Read);
    writer.write("grow", 4);
    // The writer neither flushes nor closes, so a write has to reach the file at once for the
    // reader to see it.
    EXPECT_EQ(reader.size(), 4);
    char buffer[4];
    EXPECT_EQ(reader.read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "grow");

    RandomAccessFile both;
    both.open(String(path), Access::ReadWrite);
    // ReadWrite keeps the contents and starts at 0; without the seek, "n" would replace the "g".
    both.seek(4);
    both.write("n", 1);
    EXPECT_EQ(testsupport::readFile(path), "grown");
}

TEST(RandomAccessFile, MovingHandsOverTheDescriptor)
{
    TempDir dir;
    RandomAccessFile a;
    a.open(String(dir.file("f")), Access::CreateTruncate);
    RandomAccessFile b(std::move(a));
    // The source has to give up the descriptor, otherwise both objects would close it.
    EXPECT_FALSE(a.isOpen());
    ASSERT_TRUE(b.isOpen());
    b.write("z", 1);
    RandomAccessFile c;
    // Covers move assignment besides the move constructor above. The size of 1 shows that c really
    // works on the file b wrote to.
    c = std::move(b);
    EXPECT_EQ(c.size(), 1);
}
