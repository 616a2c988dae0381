/*
 * Builds small wav files byte by byte and checks what WaveSampleFile makes of them: the format,
 * frame count, chunk lists and decoded samples of an accepted file, and the exact error of a
 * refused one. Mostly a test has RiffBuilder produce the bytes, the fixture stores them in its
 * temporary directory and opens them, and the exception, if one is thrown, comes back as text to
 * compare. Expected offsets follow from the layout: 12 bytes of form header, then chunks with
 * 8-byte headers. Samples are read as floats and multiplied by 32768 or 8388608, so 16-bit and
 * 24-bit values compare exactly as whole numbers.
 */
#include "engine/samples/WaveSampleFile.h"

#include "WaveTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "gtest/gtest.h"

using base::core::SmartPtr;
using base::core::String;
using namespace engine;
using namespace wavetest;
using testsupport::TempDir;

namespace {

const char* const HEADER_ERROR = "Could not read wav File header.";

// The cast to uint16_t keeps the two's complement bits, so -1 is stored as FF FF and -2 as FE FF.
Bytes pcm16(std::initializer_list<int16_t> samples)
{
    Bytes b;
    for (int16_t s : samples)
        putLE(b, uint16_t(s), 2);
    return b;
}

class WaveRead : public ::testing::Test {
protected:
    // The default name is reused within a test, and writing truncates the file. A second open()
    // therefore replaces the bytes under a WaveSampleFile that is still open, so a test must
    // finish reading from the first one before it opens the next.
    std::string write(const Bytes& bytes, const std::string& name = "in.wav")
    {
        const std::string path = mDir.file(name);
        writeBytes(path, bytes);
        return path;
    }
    // Opens bytes for streaming; the message of the failure, or "" on success.
    std::string open(WaveSampleFile& file, const Bytes& bytes, int64_t riffOffset = 0)
    {
        const std::string path = write(bytes);
        // ioMessage() catches only IOException and its EOS form. An exception of another type
        // passes through and fails the test instead of turning into a message.
        const std::string message =
            ioMessage([&] { file.open(String(path), riffOffset, SampleFile::OPEN_READ_STREAMING); });
        return message == "(no exception)" ? "" : message;
    }

    TempDir mDir;
};

} // namespace

TEST_F(WaveRead, PlainFileWithChunksBeforeAndAfterTheData)
{
    const Bytes list = {'I', 'N', 'F', 'O', 'I', 'C', 'M', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    const Bytes bytes = RiffBuilder()
                            .fmt(1, 2, 44100, 4, 16)
                            .chunk("fact", {3, 0, 0, 0})
                            .chunk("data", pcm16({1, -1, 2, -2, 3, -3}))
                            .chunk("LIST", list)
                            .chunk("odd ", {9, 8, 7})
                            .bytes();
    WaveSampleFile file;
    ASSERT_EQ(open(file, bytes), "");
    EXPECT_TRUE(file.isOpen());
    EXPECT_TRUE(file.isFormatKnown());
    EXPECT_EQ(file.getOpenMode(), SampleFile::OPEN_READ_STREAMING);
    EXPECT_EQ(file.getSampleFormat(), SAMPLE_FORMAT_INT16);
    EXPECT_EQ(file.getChannelCount(), 2u);
    EXPECT_EQ(file.getSampleRate(), 44100u);
    EXPECT_EQ(file.getSampleRateAsFloat(), 44100.0f);
    EXPECT_EQ(file.getFrameCount(), 3);
    EXPECT_EQ(file.getBlockAlign(), 4u);
    // 12 bytes of form header, 24 for fmt (8 + 16), 12 for fact (8 + 4) and the 8-byte header of
    // data itself: the first sample is at byte 56.
    EXPECT_EQ(file.getDataOffset(), 12 + 24 + 12 + 8);
    EXPECT_FALSE(file.isBeingRecorded());

    // Only fact is listed, although fmt also precedes the data: fmt is interpreted and does not
    // appear among the kept chunks.
    ASSERT_EQ(file.getChunksBeforeData().size(), 1u);
    EXPECT_EQ(file.getChunksBeforeData()[0]->getId(), fourCC("fact"));
    ASSERT_EQ(file.getChunksAfterData().size(), 2u);
    const auto* kept = dynamic_cast<const WaveRawChunk*>(file.getChunksAfterData()[0].get());
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->getId(), fourCC("LIST"));
    EXPECT_EQ(Bytes(kept->getData(), kept->getData() + kept->getPayloadSize()), list);
    EXPECT_EQ(file.getChunksAfterData()[1]->getPayloadSize(), 3u) << "kept without its pad byte";
    EXPECT_FALSE(kept->isModified());

    // The end of the range is exclusive, so this asks for frames 0 to 2. The block still has its
    // full capacity, and frame 3 must read as zero.
    SmartPtr<SampleData> block = file.readBlock(0, 3);
    ASSERT_EQ(block->getFrameCapacity(), StreamingSampleFile::BLOCK_FRAMES);
    EXPECT_EQ(block->getChannel(0)[2] * 32768, 3.0f);
    EXPECT_EQ(block->getChannel(1)[2] * 32768, -3.0f);
    EXPECT_EQ(block->getChannel(0)[3], 0.0f);
    file.close();
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.getOpenMode(), SampleFile::NOT_OPEN);
}

TEST_F(WaveRead, FormatChunksAcceptedAndRefused)
{
    struct Case {
        const char* name;
        std::function<void(RiffBuilder&)> fmt;
        int32_t format; // SAMPLE_FORMAT_NONE: refused
    };
    // The arguments of fmt() are tag, channels, rate, block align and bits. The rows pin the
    // edges: 24 channels pass and 25 do not, 24 bits pass as PCM but not as float, and tag 0xFFFE
    // with a 16-byte payload is refused because it carries no sub-format.
    const Case cases[] = {
        {"pcm 8", [](RiffBuilder& b) { b.fmt(1, 1, 8000, 1, 8); }, SAMPLE_FORMAT_INT8},
        {"pcm 16", [](RiffBuilder& b) { b.fmt(1, 1, 8000, 2, 16); }, SAMPLE_FORMAT_INT16},
        {"pcm 24", [](RiffBuilder& b) { b.fmt(1, 1, 8000, 3, 24); }, SAMPLE_FORMAT_INT24},
        {"pcm 32", [](RiffBuilder& b) { b.fmt(1, 1, 8000, 4, 32); }, SAMPLE_FORMAT_INT32},
        {"float 32", [](RiffBuilder& b) { b.fmt(3, 1, 8000, 4, 32); }, SAMPLE_FORMAT_FLOAT32},
        {"extensible pcm 24", [](RiffBuilder& b) { b.fmtExtensible(SUBFORMAT_PCM, 1, 8000, 3, 24); },
         SAMPLE_FORMAT_INT24},
        {"extensible float 32", [](RiffBuilder& b) { b.fmtExtensible(SUBFORMAT_FLOAT, 1, 8000, 4, 32); },
         SAMPLE_FORMAT_FLOAT32},
        {"extensible float 24", [](RiffBuilder& b) { b.fmtExtensible(SUBFORMAT_FLOAT, 1, 8000, 3, 24); },
         SAMPLE_FORMAT_NONE},
        {"tag 3 with 64 bits", [](RiffBuilder& b) { b.fmt(3, 1, 8000, 8, 64); }, SAMPLE_FORMAT_NONE},
        {"pcm 12", [](RiffBuilder& b) { b.fmt(1, 1, 8000, 2, 12); }, SAMPLE_FORMAT_NONE},
        {"adpcm", [](RiffBuilder& b) { b.fmt(2, 1, 8000, 2, 4); }, SAMPLE_FORMAT_NONE},
        {"extensible, other guid", [](RiffBuilder& b) { b.fmtExtensible(2, 1, 8000, 2, 16); }, SAMPLE_FORMAT_NONE},
        {"extensible, 16-byte fmt", [](RiffBuilder& b) { b.fmt(0xFFFE, 1, 8000, 2, 16); }, SAMPLE_FORMAT_NONE},
        {"0 channels", [](RiffBuilder& b) { b.fmt(1, 0, 8000, 2, 16); }, SAMPLE_FORMAT_NONE},
        {"25 channels", [](RiffBuilder& b) { b.fmt(1, 25, 8000, 50, 16); }, SAMPLE_FORMAT_NONE},
        {"24 channels", [](RiffBuilder& b) { b.fmt(1, 24, 8000, 48, 16); }, SAMPLE_FORMAT_INT16},
    };
    for (const Case& c : cases) {
        RiffBuilder builder;
        c.fmt(builder);
        // 96 bytes are a whole number of frames for each accepted block align in the table (1, 2,
        // 3, 4 and 48), so the data never has a partial frame that could influence the result.
        builder.chunk("data", Bytes(96, 0));
        WaveSampleFile file;
        const std::string message = open(file, builder.bytes());
        if (c.format == SAMPLE_FORMAT_NONE) {
            EXPECT_EQ(message, HEADER_ERROR) << c.name;
            EXPECT_FALSE(file.isOpen()) << c.name;
            EXPECT_FALSE(file.riffFile().isOpen()) << c.name << ": a refused file is closed";
        } else {
            EXPECT_EQ(message, "") << c.name;
            EXPECT_EQ(file.getSampleFormat(), c.format) << c.name;
        }
    }
}

TEST_F(WaveRead, HostileHeaders)
{
    const Bytes fmt16 = RiffBuilder::fmtPayload(1, 1, 8000, 2, 16);
    struct Case {
        const char* name;
        Bytes bytes;
        std::string message;
    };
    // Two outcomes are told apart. Running out of bytes while a header is being read gives the EOS
    // message; sizes or fields that contradict each other give HEADER_ERROR. With a RIFF size of
    // 1000, for example, the walk looks for another chunk after byte 52, where the file ends. With
    // a form size of 40 the form ends at byte 48, but data starts at 44 and claims 8 bytes, which
    // are all in the file: that is refused, not cut.
    const Case cases[] = {
        {"truncated chunk header", RiffBuilder().chunk("fmt ", fmt16).raw({'d', 'a', 't'}).bytes(),
         "EOS: End of stream"},
        {"truncated form header", Bytes{'R', 'I', 'F', 'F', 4, 0}, "EOS: End of stream"},
        {"chunk size 0xFFFFFFFF", RiffBuilder().chunk("fmt ", fmt16).chunkWithSize("LIST", 0xFFFFFFFF, {1, 2}).bytes(),
         HEADER_ERROR},
        {"fmt size 0xFFFFFFFF", RiffBuilder().chunkWithSize("fmt ", 0xFFFFFFFF, fmt16).bytes(), HEADER_ERROR},
        {"data size beyond the form",
         RiffBuilder().chunk("fmt ", fmt16).chunkWithSize("data", 8, Bytes(8, 0)).riffSize(4 + 24 + 8 + 4).bytes(),
         HEADER_ERROR},
        {"data without fmt", RiffBuilder().chunk("data", Bytes(8, 0)).bytes(), HEADER_ERROR},
        {"no chunks", RiffBuilder().bytes(), HEADER_ERROR},
        {"RIFF size beyond the file",
         RiffBuilder().chunk("fmt ", fmt16).chunk("data", Bytes(8, 0)).riffSize(1000).bytes(), "EOS: End of stream"},
        {"unknown form", RiffBuilder("RIFX").chunk("fmt ", fmt16).chunk("data", Bytes(8, 0)).bytes(), HEADER_ERROR},
        {"RF64 without ds64", RiffBuilder("RF64").chunk("fmt ", fmt16).chunk("data", Bytes(8, 0)).bytes(),
         HEADER_ERROR},
        {"0 channels", RiffBuilder().fmt(1, 0, 8000, 0, 16).chunk("data", Bytes(8, 0)).bytes(), HEADER_ERROR},
        {"25 channels", RiffBuilder().fmt(1, 25, 8000, 50, 16).chunk("data", Bytes(100, 0)).bytes(), HEADER_ERROR},
    };
    for (const Case& c : cases) {
        WaveSampleFile file;
        EXPECT_EQ(open(file, c.bytes), c.message) << c.name;
        EXPECT_FALSE(file.riffFile().isOpen()) << c.name;
    }
}

// A writer that cannot seek back (a pipe) leaves a data size far beyond the
// file, and a recording cut short holds less than its header says: either
// opens with the frames the file holds, reported in one line.
TEST_F(WaveRead, DataClaimingMoreThanTheFileHoldsIsCutToTheFile)
{
    const Bytes fmt16 = RiffBuilder::fmtPayload(1, 2, 44100, 4, 16);
    Bytes ramp;
    // 200 values of 2 bytes make 400 data bytes, or 100 stereo frames. Frame n holds 200n on the
    // left and 200n + 100 on the right, so frame 36 ends in 7300 and frame 49 in 9900. The largest
    // value, 19900, still fits 16 bits.
    for (int16_t i = 0; i < 200; ++i)
        putLE(ramp, uint16_t(i * 100), 2);
    const Bytes whole = RiffBuilder().chunk("fmt ", fmt16).chunk("data", ramp).chunk("LIST", {1, 2, 3, 4}).bytes();
    // 44 is the form header (12), fmt (24) and the data header (8). The prefix keeps the size
    // fields of the whole file, which is what makes it shorter than its header says.
    const auto prefix = [&](size_t dataBytes) { return Bytes(whole.begin(), whole.begin() + long(44 + dataBytes)); };
    // The byte count is cut to the file but not rounded to frames: 150 bytes hold 37 frames of 4
    // bytes with 2 left over, and 150 is still reported. In the 0xFFFFFFFF row the 2 bytes present
    // are less than one frame, so the count is 0.
    const struct {
        const char* name;
        Bytes bytes;
        int64_t frames;
        uint64_t dataBytes;
        const char* claimed;
        float lastRight; // the right channel of the last frame, in steps of 2^-15
    } cases[] = {
        {"cut inside a frame", prefix(150), 37, 150, "400", 7300},
        {"cut after whole frames", prefix(200), 50, 200, "400", 9900},
        {"cut right after the data header", prefix(0), 0, 0, "400", 0},
        {"data size 0xFFFFFFFF", RiffBuilder().chunk("fmt ", fmt16).chunkWithSize("data", 0xFFFFFFFF, {1, 2}).bytes(),
         0, 2, "4294967295", 0},
        {"a pipe's sizes",
         RiffBuilder()
             .chunk("fmt ", fmt16)
             .chunkWithSize("data", 0x7FFFF000, pcm16({1, 2, 3, 4, 5, 6}))
             .riffSize(0x7FFFF024)
             .bytes(),
         3, 12, "2147479552", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WaveSampleFile file;
        // The shortfall is reported on stderr and not as an exception. The capture is ended before
        // the first ASSERT, since googletest allows one stderr capture at a time and an early
        // return would leave it running into the next one.
        testing::internal::CaptureStderr();
        const std::string message = open(file, c.bytes);
        const std::string reported = testing::internal::GetCapturedStderr();
        ASSERT_EQ(message, "");
        EXPECT_EQ(file.getFrameCount(), c.frames);
        EXPECT_EQ(file.getDataBytes(), c.dataBytes);
        EXPECT_EQ(file.getDataOffset(), 44);
        EXPECT_TRUE(file.getChunksAfterData().empty());
        EXPECT_EQ(reported, "The wave file " + mDir.file("in.wav") + " is shorter than its header says: it holds " +
                                std::to_string(c.dataBytes) + " of " + c.claimed + " data bytes\n");
        // With no frames there is no last one to check, and the index frames - 1 would be -1.
        if (c.frames > 0) {
            EXPECT_EQ(file.readBlock(0, c.frames)->getChannel(1)[c.frames - 1] * 32768, c.lastRight);
        }
    }

    // Read-write: nothing is written after the data, whose size would still
    // claim it.
    const std::string path = write(prefix(150), "cut.wav");
    WaveSampleFile file;
    testing::internal::CaptureStderr();
    const std::string message = ioMessage([&] { file.open(String(path), 0, SampleFile::OPEN_READ_WRITE); });
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(message, "(no exception)");
    file.addWarpMarker(0.0, 0.0);
    file.addWarpMarker(1.0, 0.5);
    EXPECT_EQ(ioMessage([&] { file.writeTrailingChunks(); }),
              "Cannot rewrite the chunks after the data: the file is shorter than its header says");
    file.close();
    // close() after the refused rewrite must neither throw nor write: the file is still the same
    // 194 bytes, 44 of header and 150 of data.
    EXPECT_EQ(readBytes(path), prefix(150));
}

// Every conversion between frames and time divides by the rate; writers
// store it as a signed 32-bit field.
TEST_F(WaveRead, SampleRatesOfZeroAndBeyond31BitsAreRefused)
{
    // 0x7FFFFFFF is the largest value of a signed 32-bit field, so the limit lies between it and
    // 0x80000000. The refusal has its own message naming the rate, distinct from HEADER_ERROR.
    const struct {
        uint32_t rate;
        bool accepted;
    } cases[] = {{0, false}, {1, true}, {0x7FFFFFFF, true}, {0x80000000u, false}, {0xFFFFFFFFu, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        WaveSampleFile file;
        const std::string message =
            open(file, RiffBuilder().fmt(1, 1, c.rate, 2, 16).chunk("data", pcm16({1})).bytes());
        if (c.accepted) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(file.getSampleRate(), c.rate);
        } else {
            EXPECT_EQ(message, "Unsupported sample rate in wav File header: " + std::to_string(c.rate));
            EXPECT_FALSE(file.isOpen());
            EXPECT_FALSE(file.riffFile().isOpen());
        }
    }
}

// sox writing to a pipe cannot seek back to its header: the data size stays
// 0x7FFFF000.
TEST_F(WaveRead, ASoxPipeFileOpensWithItsFrames)
{
    if (std::system("command -v sox > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is not installed";
    const std::string path = mDir.file("pipe.wav");
    // Passing the output through cat makes sox write to a pipe even though the result ends up in a
    // file. The status compared with 0 is that of cat, the last command of the pipeline; what sox
    // wrote is checked below.
    ASSERT_EQ(std::system(("sox -n -t wav - synth 0.1 sine 440 2> /dev/null | cat > '" + path + "'").c_str()), 0);
    const Bytes bytes = readBytes(path);
    WaveSampleFile file;
    testing::internal::CaptureStderr();
    const std::string message = ioMessage([&] { file.open(String(path), 0, SampleFile::OPEN_READ_STREAMING); });
    const std::string reported = testing::internal::GetCapturedStderr();
    ASSERT_EQ(message, "(no exception)");
    // The size field of a chunk is the 4 bytes just before its payload, hence the data offset
    // minus 4. This confirms that the file really has the unpatched size before the rest relies on
    // it.
    ASSERT_EQ(getLE(bytes, size_t(file.getDataOffset()) - 4, 4), 0x7FFFF000u) << "the data size of a pipe";
    EXPECT_EQ(reported, "The wave file " + path + " is shorter than its header says: it holds " +
                            std::to_string(bytes.size() - size_t(file.getDataOffset())) +
                            " of 2147479552 data bytes\n");
    EXPECT_EQ(file.getSampleRate(), 48000u);
    EXPECT_EQ(file.getChannelCount(), 1u);
    // 0.1 seconds at 48000 frames per second.
    EXPECT_EQ(file.getFrameCount(), 4800);
    const SmartPtr<SampleData> block = file.readBlock(0, 4800);
    float peak = 0.0f;
    for (int64_t f = 0; f < 4800; ++f)
        peak = std::max(peak, std::fabs(block->getChannel(0)[f]));
    EXPECT_GT(peak, 0.9f) << "a full-scale sine";
}

TEST_F(WaveRead, DataBeforeFmtAndBlockAlignZeroGiveTheFrameCountOfTheLastFmt)
{
    // data first, fmt after it with a block align of 0 (raised to 2 x 3).
    const Bytes samples = {1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0};
    const Bytes bytes = RiffBuilder().chunk("data", samples).fmt(1, 2, 48000, 0, 24).bytes();
    WaveSampleFile file;
    ASSERT_EQ(open(file, bytes), "");
    EXPECT_EQ(file.getBlockAlign(), 6u);
    // 12 data bytes at 6 bytes a frame. When data is reached no fmt has been seen, so the count
    // can only be settled once the later fmt is known.
    EXPECT_EQ(file.getFrameCount(), 2);
    EXPECT_EQ(file.getDataOffset(), 20);
    EXPECT_TRUE(file.getChunksBeforeData().empty());
    EXPECT_TRUE(file.getChunksAfterData().empty()) << "fmt is interpreted, not kept";
    SmartPtr<SampleData> block = file.readBlock(0, 2);
    EXPECT_EQ(block->getChannel(0)[0] * 8388608, 1.0f);
    EXPECT_EQ(block->getChannel(1)[1] * 8388608, 4.0f);
}

TEST_F(WaveRead, PaddedFramesAreReadWithTheBlockAlignStride)
{
    // Two 16-bit channels in 8-byte frames.
    Bytes samples;
    // Each frame is 2 bytes left, 2 bytes right and 4 bytes of filler. A reader stepping by
    // channels times sample size, 4 bytes, would return filler as samples and count 10 frames
    // instead of 5.
    for (int f = 0; f < 5; ++f) {
        putLE(samples, uint16_t(100 + f), 2);
        putLE(samples, uint16_t(200 + f), 2);
        putLE(samples, 0xDEADBEEF, 4);
    }
    WaveSampleFile file;
    ASSERT_EQ(open(file, RiffBuilder().fmt(1, 2, 8000, 8, 16).chunk("data", samples).bytes()), "");
    EXPECT_EQ(file.getFrameCount(), 5);
    EXPECT_EQ(file.frameRangeToByteRange(1, 3), std::make_pair(int64_t{44 + 8}, int64_t{44 + 24}));
    // Frames 1 to 4 land at the start of the block, so index f holds frame f + 1 of the file: 101
    // + f and 201 + f.
    SmartPtr<SampleData> block = file.readBlock(1, 5);
    for (int f = 0; f < 4; ++f) {
        EXPECT_EQ(block->getChannel(0)[f] * 32768, float(101 + f));
        EXPECT_EQ(block->getChannel(1)[f] * 32768, float(201 + f));
    }
}

TEST_F(WaveRead, Rf64TakesSizesFromDs64)
{
    // The ds64 payload starts at byte 20 of the file, after the form header and its own chunk
    // header. That puts the RIFF size at bytes 20 to 27, the data size at 28 to 35 and the frame
    // count at 36 to 43; the patches below use these positions. The samples start at byte 80 and
    // the file is 102 bytes long.
    Bytes ds64;
    putLE(ds64, 0, 8);  // riff size, patched below
    putLE(ds64, 12, 8); // data bytes
    putLE(ds64, 3, 8);  // frames
    putLE(ds64, 0, 4);
    RiffBuilder builder("RF64");
    builder.chunk("ds64", ds64).fmt(1, 2, 8000, 4, 16).chunkWithSize("data", 0xFFFFFFFF, pcm16({1, 2, 3, 4, 5, 6}));
    builder.chunk("TAIL", {1, 2});
    Bytes bytes = builder.riffSize(0xFFFFFFFF).bytes();
    // The RIFF size can be filled in only when the length is known: 102 - 8 = 94, lowest byte
    // first.
    for (int i = 0; i < 8; ++i)
        bytes[20 + size_t(i)] = uint8_t((bytes.size() - 8) >> (8 * i));
    WaveSampleFile file;
    ASSERT_EQ(open(file, bytes), "");
    EXPECT_EQ(file.getFrameCount(), 3);
    EXPECT_EQ(file.getDataBytes(), 12u);
    ASSERT_EQ(file.getChunksAfterData().size(), 1u) << "the walk runs to the ds64 riff size, not to 0xFFFFFFFF + 8";
    EXPECT_EQ(file.readBlock(0, 3)->getChannel(1)[2] * 32768, 6.0f);

    // A ds64 frame count beyond the data is cut to what the data holds.
    Bytes bigCount = bytes;
    // Bytes 36 and 43 are the lowest and highest byte of the frame count. 0x7F at the top keeps it
    // positive as a signed 64-bit number while making it enormous.
    bigCount[36] = 0xFF;
    bigCount[43] = 0x7F;
    WaveSampleFile cut;
    ASSERT_EQ(open(cut, bigCount), "");
    EXPECT_EQ(cut.getFrameCount(), 3);

    // A ds64 data size beyond the file is cut to the file: the frames of
    // ds64, and the walk ends with the file.
    Bytes bigData = bytes;
    // Byte 35 is the highest byte of the data size, so the claim becomes 2^56 + 12 bytes.
    bigData[35] = 0x01;
    WaveSampleFile cutData;
    testing::internal::CaptureStderr();
    const std::string message = open(cutData, bigData);
    const std::string reported = testing::internal::GetCapturedStderr();
    ASSERT_EQ(message, "");
    EXPECT_NE(reported.find("is shorter than its header says"), std::string::npos);
    EXPECT_EQ(cutData.getFrameCount(), 3);
    // 102 - 80 = 22 bytes: the 12 of samples and the 10 of the TAIL chunk, which now counts as
    // data and is no longer listed. 22 bytes would hold 5 frames, but the ds64 count of 3 is
    // smaller and wins.
    EXPECT_EQ(cutData.getDataBytes(), bytes.size() - 80);
    EXPECT_TRUE(cutData.getChunksAfterData().empty());
}

TEST_F(WaveRead, FormsBeingRecorded)
{
    const Bytes fmt16 = RiffBuilder::fmtPayload(1, 1, 8000, 2, 16);
    struct Case {
        const char* form;
        bool recorded;
    };
    // Both forms open in the same way; the form id decides only whether the file counts as being
    // recorded.
    for (const Case c : {Case{"RIFF", false}, Case{"RREC", true}}) {
        WaveSampleFile file;
        ASSERT_EQ(open(file, RiffBuilder(c.form).chunk("fmt ", fmt16).chunk("data", pcm16({7})).bytes()), "");
        EXPECT_EQ(file.isBeingRecorded(), c.recorded) << c.form;
    }
}

TEST_F(WaveRead, LargeRawChunksAreSkippedNotKept)
{
    const Bytes fmt16 = RiffBuilder::fmtPayload(1, 1, 8000, 2, 16);
    const uint32_t kept = uint32_t(WaveSampleFile::MAX_KEPT_CHUNK_BYTES);
    // The largest size that is kept and the first that is skipped. As neighbours, one of them is
    // odd, so the pad byte is covered too.
    for (uint32_t size : {kept, kept + 1}) {
        // The chunk's payload is a hole of the file; only its header and a
        // small chunk after it are written.
        Bytes head = RiffBuilder().chunk("fmt ", fmt16).chunk("data", pcm16({5})).bytes();
        putId(head, "big ");
        putLE(head, size, 4);
        const uint64_t bigEnd = head.size() + size + (size & 1);
        // The 10 bytes are the tail chunk: 8 of header, 1 of payload and 1 of padding.
        const uint64_t total = bigEnd + 10;
        for (int i = 0; i < 4; ++i)
            head[4 + size_t(i)] = uint8_t((total - 8) >> (8 * i));
        const std::string path = write(head, "big.wav");
        // Growing the file supplies the payload and its pad byte as zeros without building them in
        // memory.
        std::filesystem::resize_file(path, bigEnd);
        {
            // The inner scope closes the stream, so the tail is on disk before the file is opened.
            // The length is passed explicitly because the literal contains zero bytes.
            std::ofstream tail(path, std::ios::binary | std::ios::app);
            tail.write("tail\x01\0\0\0x\0", 10);
        }
        WaveSampleFile file;
        file.open(String(path), 0, SampleFile::OPEN_READ_WRITE);
        ASSERT_EQ(file.getChunksAfterData().size(), size == kept ? 2u : 1u) << size;
        EXPECT_EQ(file.getChunksAfterData().back()->getId(), fourCC("tail"));
        EXPECT_EQ(file.getFrameCount(), 1);
        // Rewriting the chunks after the data would lose the skipped one.
        file.getChunksAfterData().back()->setModified(true);
        if (size == kept) {
            file.close();
        } else {
            EXPECT_EQ(ioMessage([&] { file.close(); }),
                      "Cannot rewrite the chunks after the data: one was too large to keep");
        }
        // The size holds in both cases: the rewrite puts back chunks of the same length, and the
        // refused one must not have cut the file.
        EXPECT_EQ(std::filesystem::file_size(path), total);
    }
}

TEST_F(WaveRead, FormInsideALargerFileAndAMissingFinalPadByte)
{
    const Bytes fmt16 = RiffBuilder::fmtPayload(1, 1, 8000, 2, 16);
    // The last chunk is odd-sized and the file ends without its pad byte.
    Bytes form =
        RiffBuilder().chunk("fmt ", fmt16).chunk("data", pcm16({11, 22})).chunk("odd ", {1, 2, 3}, false).bytes();
    // Sized first: GCC 12 under ThreadSanitizer sees a false out-of-bounds
    // move in the range insert (-Warray-bounds).
    Bytes bytes(1000 + form.size(), 0xAA);
    // 0xAA fills the first 1000 bytes, so nothing there can be taken for a form.
    std::copy(form.begin(), form.end(), bytes.begin() + 1000);
    WaveSampleFile file;
    ASSERT_EQ(open(file, bytes, 1000), "");
    EXPECT_EQ(file.getFrameCount(), 2);
    // Relative to the start of the form, not of the file, where the samples lie at byte 1044.
    EXPECT_EQ(file.getDataOffset(), 44);
    EXPECT_EQ(file.readBlock(0, 2)->getChannel(0)[1] * 32768, 22.0f);
    // The form is 59 bytes long, and a walk that steps over the absent pad byte arrives at 60, one
    // past its end. That must still count as a normal end.
    ASSERT_EQ(file.getChunksAfterData().size(), 1u);

    WaveSampleFile atZero;
    EXPECT_EQ(open(atZero, bytes, 0), HEADER_ERROR) << "no RIFF form at offset 0";
}

TEST_F(WaveRead, ReadBlockZeroFillsThePartialLastBlockAndReadsAcrossPieces)
{
    // 24-bit stereo: 70000 frames span two blocks and several scratch pieces.
    const int64_t frames = 70000;
    Bytes samples;
    for (int64_t f = 0; f < frames; ++f) {
        // Masking to 24 bits keeps the two's complement of -f, and 70000 is far below 2^23, so no
        // value wraps.
        putLE(samples, uint32_t(f) & 0xFFFFFF, 3);
        putLE(samples, uint32_t(-f) & 0xFFFFFF, 3);
    }
    WaveSampleFile file;
    ASSERT_EQ(open(file, RiffBuilder().fmt(1, 2, 96000, 6, 24).chunk("data", samples).bytes()), "");
    ASSERT_EQ(file.getFrameCount(), frames);
    SmartPtr<SampleData> first = file.readBlock(0, 65536);
    SmartPtr<SampleData> last = file.readBlock(65536, frames);
    for (int64_t f = 0; f < 65536; f += 997) {
        EXPECT_EQ(first->getChannel(0)[f] * 8388608, float(f));
        EXPECT_EQ(first->getChannel(1)[f] * 8388608, float(-f));
    }
    // The second block holds 70000 - 65536 = 4464 frames. ASSERT stops at the first wrong frame
    // instead of printing thousands.
    for (int64_t f = 0; f < frames - 65536; ++f)
        ASSERT_EQ(last->getChannel(0)[f] * 8388608, float(65536 + f)) << f;
    for (int64_t f = frames - 65536; f < 65536; ++f) {
        ASSERT_EQ(last->getChannel(0)[f], 0.0f) << f;
        ASSERT_EQ(last->getChannel(1)[f], 0.0f) << f;
    }
    // The first 10 frames of this range exist, yet the request fails as a whole and does not
    // return a shortened block.
    EXPECT_EQ(ioMessage([&] { file.readBlock(frames - 10, frames + 10); }), "EOS: End of stream")
        << "past the end of the file";
    EXPECT_THROW(file.readBlock(-1, 5), std::invalid_argument);
}

TEST_F(WaveRead, ReadOfAnInclusiveRangeIntoACallersBlock)
{
    WaveSampleFile file;
    ASSERT_EQ(open(file, RiffBuilder().fmt(1, 1, 8000, 2, 16).chunk("data", pcm16({1, 2, 3, 4, 5, 6})).bytes()), "");
    SampleData target(4, 1);
    target.getChannel(0)[3] = 99.0f;
    // Unlike readBlock(), read() includes its last frame: 2 to 4 is three frames, with the values
    // 3, 4 and 5. The 99 set in the fourth slot shows whether anything is written past them.
    file.read(2, 4, target);
    EXPECT_EQ(target.getChannel(0)[0] * 32768, 3.0f);
    EXPECT_EQ(target.getChannel(0)[2] * 32768, 5.0f);
    EXPECT_EQ(target.getChannel(0)[3], 99.0f) << "frames after the range are left alone";
    file.read(3, 2, target); // nothing
    EXPECT_THROW(file.read(0, 4, target), std::invalid_argument) << "5 frames do not fit 4";
    SampleData noChannels(8, 0);
    EXPECT_THROW(file.read(0, 1, noChannels), std::invalid_argument);
}

TEST_F(WaveRead, OpenModesAndMissingFiles)
{
    WaveSampleFile file;
    const std::string missing = mDir.file("missing.wav");
    for (int32_t mode : {SampleFile::OPEN_READ_WRITE, SampleFile::OPEN_READ, SampleFile::OPEN_READ_STREAMING})
        EXPECT_EQ(ioMessage([&] { file.open(String(missing), 0, mode); }), "Could not open File: " + missing);
    // The path is still the missing one, so getting this message shows that the mode is checked
    // before the file is looked for.
    for (int32_t mode : {-1, 4, 5})
        EXPECT_EQ(ioMessage([&] { file.open(String(missing), 0, mode); }), "Invalid File mode");
    EXPECT_EQ(ioMessage([&] { file.writeSilence(1); }), "Wave file not opened in write mode");
}

TEST_F(WaveRead, ReadHeaderOnAFileOpenedByHand)
{
    // The analysis host's way: open the RIFF file, then read the header.
    const std::string path = write(RiffBuilder().fmt(3, 1, 22050, 4, 32).chunk("data", Bytes(16, 0)).bytes());
    WaveSampleFile file;
    file.riffFile().open(String(path), File::MODE_READ);
    // readHeader() reports a header it does not accept by returning false, as the RIFX form below
    // shows, where open() throws.
    ASSERT_TRUE(file.readHeader());
    EXPECT_EQ(file.getFrameCount(), 4);
    EXPECT_EQ(file.getSampleRateAsFloat(), 22050.0f);
    // A second call must start again at the form header and replace the earlier results, not
    // continue from the current position or add to them.
    EXPECT_TRUE(file.readHeader()) << "reading again gives the same";
    EXPECT_EQ(file.getFrameCount(), 4);
    // close() also closes the RIFF file that was opened by hand, which lets the same object open
    // another one below.
    file.close();
    EXPECT_FALSE(file.riffFile().isOpen());

    const std::string other = write(Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, "x.wav");
    file.riffFile().open(String(other), File::MODE_READ);
    EXPECT_FALSE(file.readHeader());
}
