// A real file beyond 4 GiB, written and read back. Opt-in: it writes 4.4 GB.
// Run with VANTOR_LARGE_TESTS=1 ctest -L large.
#include "engine/samples/WaveSampleFile.h"

#include "WaveTestSupport.h"

#include <cstdlib>

#include "gtest/gtest.h"

using base::core::SmartPtr;
using base::core::String;
using namespace engine;
using namespace wavetest;

namespace {

// The code of frame f, channel c: distinct across the whole file.
int32_t codeOf(int64_t f, uint32_t c) { return int32_t((f * 2 + c) % 8388608) - 4194304; }

} // namespace

TEST(LargeFile, A24BitStereoFileBeyond4GiBIsRf64AndReadsBack)
{
    if (!std::getenv("VANTOR_LARGE_TESTS"))
        GTEST_SKIP() << "set VANTOR_LARGE_TESTS=1 to write a 4.4 GB file";
    testsupport::TempDir dir;
    const std::string path = dir.file("large.wav");
    // 4394967296 / 6 rounds down to 732494549 frames, or 4394967294 data bytes, about 100 MB more
    // than a 32-bit size can express.
    const int64_t frames = ((int64_t{1} << 32) + 100000000) / 6; // 6 bytes a frame
    const int64_t piece = StreamingSampleFile::BLOCK_FRAMES;

    WaveSampleFile writer;
    SampleFileFormat format;
    format.sampleFormat = SAMPLE_FORMAT_INT24;
    format.channelCount = 2;
    format.sampleRate = 48000;
    writer.setFormat(format);
    writer.open(String(path), 0, SampleFile::OPEN_WRITE);
    std::vector<float> samples(size_t(piece) * 2);
    for (int64_t first = 0; first < frames; first += piece) {
        const int64_t n = std::min(piece, frames - first);
        // The codes run from -4194304 to 4194303, which a float holds exactly and which lie on the
        // 24-bit grid. Nothing is rounded on the way, so the read back can ask for equality.
        for (int64_t f = 0; f < n; ++f)
            for (uint32_t c = 0; c < 2; ++c)
                samples[size_t(f * 2 + c)] = float(codeOf(first + f, c)) / 8388608;
        writer.writeInterleaved(samples.data(), n);
        // A flush rewrites the header in the middle of writing; the samples that follow must still
        // go to the end of the data.
        if ((first / piece) % 1024 == 0)
            writer.flush();
    }
    // Two markers are the fewest that make close write a "VTXM" chunk, the one chunk expected
    // after the data below.
    writer.addWarpMarker(0, 0);
    writer.addWarpMarker(100, 50);
    writer.close();

    const Bytes head = [&] {
        RiffFile raw;
        raw.open(String(path), File::MODE_READ);
        // No chunk was added before the data, so 72 bytes plus the 8 of the data chunk's header
        // are the whole header.
        Bytes b(80);
        raw.readFully(b.data(), 80);
        return b;
    }();
    EXPECT_EQ(getId(head, 0), "RF64");
    EXPECT_EQ(getId(head, 12), "ds64");
    // The ds64 payload starts at 20 with total - 8, so the data bytes lie at 28 and the frames at
    // 36.
    EXPECT_EQ(getLE(head, 28, 8), uint64_t(frames * 6));
    EXPECT_EQ(getLE(head, 36, 8), uint64_t(frames));

    WaveSampleFile reader;
    reader.open(String(path), 0, SampleFile::OPEN_READ_STREAMING);
    ASSERT_EQ(reader.getFrameCount(), frames);
    ASSERT_EQ(reader.getChunksAfterData().size(), 1u);
    // 80 is the data offset. Frame 715827869 starts at byte 4294967294, two bytes before the 4 GiB
    // mark, and ends after it.
    const int64_t boundary = ((int64_t{1} << 32) - 80) / 6; // the frame that crosses 4 GiB
    // Starting 1000 frames early puts the crossing inside a block; the last start asks for a short
    // block at the end of the file.
    for (int64_t first : {int64_t{0}, boundary - 1000, frames - 1000}) {
        SmartPtr<SampleData> block = reader.readBlock(first, std::min(frames, first + piece));
        for (int64_t f = 0; f < std::min(piece, frames - first); ++f)
            for (uint32_t c = 0; c < 2; ++c)
                ASSERT_EQ(block->getChannel(c)[f], float(codeOf(first + f, c)) / 8388608) << first + f;
    }
}
