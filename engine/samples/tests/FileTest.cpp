/*
 * Checks File and RiffFile against real files in a temporary directory. The File tests cover
 * failing opens, what write mode does to an existing file, and where the position stands after a
 * short read. The RiffFile tests build or take apart the bytes themselves, so the layout on disk
 * is checked apart from the class that reads or writes it. Errors are compared by their full text,
 * so rewording a message breaks these tests.
 */
#include "engine/samples/File.h"

#include "WaveTestSupport.h"

#include "gtest/gtest.h"

using base::core::String;
using engine::File;
using engine::fourCC;
using engine::RiffFile;
using testsupport::TempDir;
using namespace wavetest;

TEST(EngineFile, OpeningAMissingFileNamesThePath)
{
    TempDir dir;
    const std::string path = dir.file("missing.wav");
    // Read-write stands beside read because it must not create a missing file either. A failed
    // open leaves the object closed.
    for (int32_t mode : {File::MODE_READ, File::MODE_READ_WRITE}) {
        File file;
        EXPECT_EQ(ioMessage([&] { file.open(String(path), mode); }), "Could not open File: " + path);
        EXPECT_EQ(file.getMode(), File::MODE_CLOSED);
        EXPECT_FALSE(file.isOpen());
    }
    File file;
    // Caught by hand to reach the cause, which carries the path and the system's own error text.
    try {
        file.open(String(path), File::MODE_READ);
    } catch (const base::core::IOException& e) {
        ASSERT_NE(e.getCause(), nullptr);
        EXPECT_EQ(e.getCause()->getMessage().toStdString(), path + ": No such file or directory");
    }
    // The file is missing here too, yet the message is about the mode: a bad mode is refused
    // before the path matters.
    EXPECT_EQ(ioMessage([&] { file.open(String(path), 3); }), "Invalid File mode");
}

TEST(EngineFile, WriteModeCreatesOrTruncatesAndOthersMayReadMeanwhile)
{
    TempDir dir;
    const std::string path = dir.file("f");
    writeBytes(path, Bytes(100, 7));
    File writer;
    writer.open(String(path), File::MODE_WRITE);
    EXPECT_EQ(writer.getMode(), File::MODE_WRITE);
    // The 100 old bytes are gone as soon as the file is open, before the first write.
    EXPECT_EQ(writer.getFileSize(), 0);
    EXPECT_EQ(writer.write("abc", 3), 3);

    // The writer is still open. Its three bytes must already be visible through a second handle,
    // so write may not hold them back until close.
    File reader;
    reader.open(String(path), File::MODE_READ);
    EXPECT_EQ(reader.getFileSize(), 3);
    char buffer[3];
    reader.readFully(buffer, 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    writer.close();
    EXPECT_EQ(writer.getMode(), File::MODE_CLOSED);
}

TEST(EngineFile, ReadFullyShortOfTheEndConsumesWhatIsThereThenThrows)
{
    TempDir dir;
    const std::string path = dir.file("f");
    writeBytes(path, {1, 2, 3, 4, 5});
    File file;
    file.open(String(path), File::MODE_READ);
    file.seek(2);
    uint8_t buffer[8] = {};
    // Three of the five bytes are left after position 2: they are stored, then the call throws,
    // and the position stays at the end instead of going back to 2.
    EXPECT_EQ(ioMessage([&] { file.readFully(buffer, 8); }), "EOS: End of stream");
    EXPECT_EQ(buffer[0], 3);
    EXPECT_EQ(buffer[2], 5);
    EXPECT_EQ(file.getPosition(), 5);
    // At the end a read of one byte throws instead of answering 0, while a read of zero bytes is
    // no error.
    EXPECT_EQ(ioMessage([&] { file.read(buffer, 1); }), "EOS: End of stream");
    EXPECT_EQ(file.read(buffer, 0), 0);
    EXPECT_EQ(ioMessage([&] { file.seek(-4); }), "Error seeking to position in file");
    EXPECT_TRUE(file.isOpen());
}

TEST(RiffFile, WriteIdAndChunksWithTheirPadByte)
{
    TempDir dir;
    const std::string path = dir.file("f");
    RiffFile file;
    file.open(String(path), File::MODE_WRITE);
    file.writeId(fourCC("RIFF"));
    file.writeChunk(fourCC("odd "), "abc", 3);
    file.writeChunk(fourCC("even"), "ab", 2);
    file.close();
    const Bytes b = readBytes(path);
    // writeId puts down four bytes and no size, so the first chunk starts at 4. The 3-byte payload
    // takes 8 + 3 + 1 pad, the 2-byte one 8 + 2.
    ASSERT_EQ(b.size(), 4u + (3 + 9) + (2 + 8));
    EXPECT_EQ(getId(b, 0), "RIFF");
    EXPECT_EQ(getId(b, 4), "odd ");
    EXPECT_EQ(getLE(b, 8, 4), 3u) << "the size field holds the odd size";
    EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 15), "abc");
    EXPECT_EQ(b[15], 0) << "pad byte";
    EXPECT_EQ(getId(b, 16), "even");
    EXPECT_EQ(getLE(b, 20, 4), 2u);
}

TEST(RiffFile, ReadChunkDataReadsAtMostTheChunkAndSkipsTheRest)
{
    TempDir dir;
    const std::string path = dir.file("f");
    // "big " of 5 bytes (+ pad), "next" of 2 bytes.
    Bytes bytes;
    putId(bytes, "big ");
    putLE(bytes, 5, 4);
    bytes.insert(bytes.end(), {'1', '2', '3', '4', '5', 0});
    putId(bytes, "next");
    putLE(bytes, 2, 4);
    bytes.insert(bytes.end(), {'x', 'y'});
    writeBytes(path, bytes);

    struct Case {
        int64_t capacity;
        std::string expected;
    };
    // One capacity below the chunk size and one above. The large one receives the pad byte as
    // well, hence the explicit length 6 that keeps the final zero in the string.
    for (const Case& c : {Case{3, "123"}, Case{64, std::string("12345\0", 6)}}) {
        RiffFile file;
        file.open(String(path), File::MODE_READ);
        const RiffFile::ChunkHeader header = file.readChunkHeader();
        EXPECT_EQ(header.id, fourCC("big "));
        EXPECT_EQ(header.size, 5u);
        EXPECT_EQ(file.getChunkSize(), 6) << "rounded up to even";
        std::string buffer(static_cast<size_t>(c.capacity), '-');
        file.readChunkData(buffer.data(), c.capacity);
        EXPECT_EQ(buffer.substr(0, c.expected.size()), c.expected) << c.capacity;
        // 8 header bytes + 5 + 1 pad, whether the payload was read whole or its rest skipped.
        EXPECT_EQ(file.getPosition(), 14) << "at the next chunk header, capacity " << c.capacity;
        EXPECT_EQ(file.readChunkHeader().id, fourCC("next"));
        EXPECT_EQ(ioMessage([&] {
                      file.readChunkData(buffer.data(), 2);
                      file.readChunkHeader();
                  }),
                  "EOS: End of stream");
    }
}
