/*
 * Writes wave files into a temporary folder and checks them against bytes built independently with
 * RiffBuilder, or by reading them back. The order of calls is the same throughout: set the format,
 * add any chunks meant to precede the data, open for writing, write frames and warp markers, then
 * close. While a file is being written its form id is RREC, or RR64 once the total needs 64-bit
 * sizes; close() turns that into RIFF or RF64 and appends the markers as a VTXM chunk. Without
 * extra chunks the header takes 80 bytes in both size classes, so many tests read fields at fixed
 * offsets. The last two tests open existing files in read-write mode, where only modified chunks
 * and the form id of an unfinished recording may change.
 */
#include "engine/samples/WaveSampleFile.h"

#include "WaveTestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "gtest/gtest.h"

using base::core::SmartPtr;
using base::core::String;
using namespace engine;
using namespace wavetest;
using testsupport::TempDir;

namespace {

// Exposes the test seam that counts frames without writing them.
class SeamWaveFile : public WaveSampleFile {
public:
    using WaveSampleFile::skipFramesUnwritten;
};

SampleFileFormat format(int32_t code, uint32_t channels, uint32_t rate = 48000)
{
    SampleFileFormat f;
    f.sampleFormat = code;
    f.channelCount = channels;
    f.sampleRate = rate;
    return f;
}

// The payload of the JUNK chunk that a file with 32-bit sizes carries. It is as long as the ds64
// payload of the 64-bit forms, so one can replace the other without moving fmt or the data.
Bytes junk28() { return Bytes(28, 0); }

// Builds the expected marker chunk: two 4-byte fields, the second being the count, then 16 bytes
// for each marker. Both doubles of a marker are stored as their bit patterns, so a comparison of
// payloads is exact, with no rounding allowed for.
Bytes vtxmPayload(const std::vector<std::pair<double, double>>& markers)
{
    Bytes p;
    putLE(p, 1, 4);
    putLE(p, markers.size(), 4);
    for (auto [beats, seconds] : markers) {
        // Copying the bits into integers lets putLE() fix the byte order; a cast of the value
        // would lose the fraction.
        uint64_t b, s;
        std::memcpy(&b, &beats, 8);
        std::memcpy(&s, &seconds, 8);
        putLE(p, b, 8);
        putLE(p, s, 8);
    }
    return p;
}

class WaveWrite : public ::testing::Test {
protected:
    std::string path(const std::string& name = "out.wav") const { return mDir.file(name); }
    // The format has to be set first, because opening for writing checks it and lays out the
    // header from it. Tests that add chunks before the data can't use this helper, since it opens
    // the file at once.
    void create(WaveSampleFile& file, const SampleFileFormat& f, const std::string& name = "out.wav")
    {
        file.setFormat(f);
        file.open(String(path(name)), 0, SampleFile::OPEN_WRITE);
    }

    TempDir mDir;
};

} // namespace

// The 80 bytes are 12 for the RIFF header, 8 + 28 for JUNK, 8 + 16 for fmt and 8 for the header of
// the empty data chunk. The size field at offset 4 leaves out the first 8 bytes, hence 72.
TEST_F(WaveWrite, AnEmptyFileIs80Bytes)
{
    WaveSampleFile file;
    create(file, format(SAMPLE_FORMAT_INT16, 2, 44100));
    EXPECT_EQ(file.getDataOffset(), 80);
    EXPECT_EQ(file.getOpenMode(), SampleFile::OPEN_WRITE);
    file.close();
    const Bytes expected = RiffBuilder().chunk("JUNK", junk28()).fmt(1, 2, 44100, 4, 16).chunk("data", {}).bytes();
    ASSERT_EQ(expected.size(), 80u);
    EXPECT_EQ(readBytes(path()), expected);
    EXPECT_EQ(getLE(expected, 4, 4), 72u);
}

TEST_F(WaveWrite, LayoutJunkFmtChunksDataPadVtxm)
{
    // 24-bit mono, an odd frame count: the data gets a pad byte before VTXM.
    WaveSampleFile file;
    file.setFormat(format(SAMPLE_FORMAT_INT24, 1, 48000));
    auto chunk = std::make_unique<WaveRawChunk>(fourCC("bext"), 3);
    std::memcpy(chunk->getData(), "xyz", 3);
    file.addChunkBeforeData(std::move(chunk));
    file.open(String(path()), 0, SampleFile::OPEN_WRITE);
    // The three payload bytes of bext take 12 in the file: an 8-byte chunk header, the payload and
    // one pad byte.
    EXPECT_EQ(file.getDataOffset(), 80 + 12);
    const float samples[] = {0.5f, -0.25f, 1.0f / 8388608};
    const float* channels[1] = {samples};
    file.writeFrames(channels, 3);
    file.addWarpMarker(0.0, 0.0);
    file.addWarpMarker(4.0, 2.0);
    // The refused chunk must also leave no trace, which the byte comparison after close()
    // confirms.
    EXPECT_EQ(ioMessage([&] { file.addChunkBeforeData(std::make_unique<WaveRawChunk>(fourCC("late"), 2)); }),
              "Chunks before the data can only be added before the file is created");
    file.close();

    // Samples scale by 2^23 and are stored low byte first: 0.5 becomes 0x400000, -0.25 becomes
    // 0xE00000 in two's complement, and 1/8388608 becomes 1.
    const Bytes data = {0x00, 0x00, 0x40, 0x00, 0x00, 0xE0, 0x01, 0x00, 0x00};
    const Bytes expected = RiffBuilder()
                               .chunk("JUNK", junk28())
                               .fmt(1, 1, 48000, 3, 24)
                               .chunk("bext", {'x', 'y', 'z'})
                               .chunk("data", data)
                               .chunk("VTXM", vtxmPayload({{0.0, 0.0}, {4.0, 2.0}}))
                               .bytes();
    EXPECT_EQ(readBytes(path()), expected);
    EXPECT_EQ(vtxmPayload({{0, 0}, {4, 2}}).size(), 40u);
}

// Checks the list twice, first in memory as addWarpMarker() filters it and then as the chunk in
// the finished file.
TEST_F(WaveWrite, WarpMarkers)
{
    using Markers = std::vector<std::pair<double, double>>;
    struct Case {
        const char* name;
        Markers added;
        Markers kept;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A marker is kept only if beats and seconds are both finite and both greater than those of
    // the last one kept. A middle marker goes when it lies on the line between its neighbours: at
    // beat 1 that line gives 0.5, so 0.50004 is off by 4e-5 and dropped, while 0.5001 is off by
    // 1e-4 and stays.
    const Case cases[] = {
        {"none", {}, {}},
        {"one marker writes no chunk", {{1, 1}}, {{1, 1}}},
        {"two", {{0, 0}, {1, 0.5}}, {{0, 0}, {1, 0.5}}},
        {"collinear middle dropped", {{0, 0}, {1, 0.5}, {2, 1.0}}, {{0, 0}, {2, 1.0}}},
        {"within 5e-5 of the line", {{0, 0}, {1, 0.50004}, {2, 1.0}}, {{0, 0}, {2, 1.0}}},
        {"off the line", {{0, 0}, {1, 0.5001}, {2, 1.0}}, {{0, 0}, {1, 0.5001}, {2, 1.0}}},
        {"beats not increasing", {{0, 0}, {1, 1}, {1, 2}}, {{0, 0}, {1, 1}}},
        {"seconds not increasing", {{0, 0}, {1, 1}, {2, 1}, {3, 0.5}}, {{0, 0}, {1, 1}}},
        {"not finite", {{nan, 0}, {0, 0}, {1, nan}, {1, 1}}, {{0, 0}, {1, 1}}},
        {"a line of four keeps its ends", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {{0, 0}, {3, 3}}},
    };
    for (const Case& c : cases) {
        WaveSampleFile file;
        create(file, format(SAMPLE_FORMAT_FLOAT32, 1));
        for (auto [b, s] : c.added)
            file.addWarpMarker(b, s);
        // Copied before close(), because closing empties a list that was written out.
        Markers kept;
        for (const auto& m : file.getWarpMarkers())
            kept.emplace_back(m.beats, m.seconds);
        EXPECT_EQ(kept, c.kept) << c.name;
        file.close();
        // Only lists of two or more markers have to be empty here; for shorter ones the check
        // passes whatever the list holds.
        EXPECT_TRUE(file.getWarpMarkers().empty() || kept.size() < 2) << c.name;

        WaveSampleFile reader;
        reader.open(String(path()), 0, SampleFile::OPEN_READ);
        const MetaChunkList& after = reader.getChunksAfterData();
        // A single marker gives no line between two points, so it stays in the list but produces
        // no chunk.
        if (kept.size() < 2) {
            EXPECT_TRUE(after.empty()) << c.name;
        } else {
            // An ASSERT, since the next line indexes the first chunk and would read past the end
            // of an empty list.
            ASSERT_EQ(after.size(), 1u) << c.name;
            const auto& vtxm = dynamic_cast<const WaveRawChunk&>(*after[0]);
            EXPECT_EQ(vtxm.getId(), fourCC("VTXM"));
            EXPECT_EQ(Bytes(vtxm.getData(), vtxm.getData() + vtxm.getPayloadSize()), vtxmPayload(kept)) << c.name;
        }
    }
}

// Follows one recording through a flush, unflushed writes and the close, with a reader opened at
// the last two stages.
TEST_F(WaveWrite, FlushShowsTheFramesSoFarToReadersAndCloseFinishes)
{
    WaveSampleFile writer;
    create(writer, format(SAMPLE_FORMAT_INT16, 1, 8000));
    std::vector<float> ramp(150);
    // Sample i is exactly the 16-bit code i, so multiplying a read sample by 32768 must return its
    // index without any tolerance.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i) / 32768;
    writer.writeInterleaved(ramp.data(), 100);
    EXPECT_EQ(writer.getFrameCount(), 100);
    writer.flush();

    Bytes bytes = readBytes(path());
    EXPECT_EQ(getId(bytes, 0), "RREC");
    // 100 mono frames of two bytes are 200 bytes of data, added to the 72 that an empty file
    // reports.
    EXPECT_EQ(getLE(bytes, 4, 4), 72u + 200);
    EXPECT_EQ(getLE(bytes, 76, 4), 200u);

    writer.writeInterleaved(ramp.data() + 100, 50); // not flushed yet
    {
        WaveSampleFile reader;
        reader.open(String(path()), 0, SampleFile::OPEN_READ_STREAMING);
        EXPECT_TRUE(reader.isBeingRecorded());
        // The 50 frames written since the flush must not show, whether or not their bytes have
        // reached the file.
        EXPECT_EQ(reader.getFrameCount(), 100) << "the frame count of the last flush";
        EXPECT_EQ(reader.readBlock(0, 100)->getChannel(0)[99] * 32768, 99.0f);
    }
    writer.close();
    WaveSampleFile reader;
    reader.open(String(path()), 0, SampleFile::OPEN_READ_STREAMING);
    EXPECT_FALSE(reader.isBeingRecorded());
    EXPECT_EQ(reader.getFrameCount(), 150);
    EXPECT_EQ(reader.readBlock(0, 150)->getChannel(0)[149] * 32768, 149.0f);
    EXPECT_EQ(getId(readBytes(path()), 0), "RIFF");
}

// Without close() the frame's 4 bytes are in the file, giving 80 + 4, but the header still reports
// no data and the form stays RREC. The two markers are lost: their chunk would have added another
// 48 bytes.
TEST_F(WaveWrite, DestroyingAWriterWritesNothingMore)
{
    {
        WaveSampleFile writer;
        create(writer, format(SAMPLE_FORMAT_INT16, 2));
        const float frame[2] = {0.5f, -0.5f};
        writer.writeInterleaved(frame, 1);
        writer.addWarpMarker(0, 0);
        writer.addWarpMarker(1, 1);
    }
    const Bytes bytes = readBytes(path());
    EXPECT_EQ(bytes.size(), 84u);
    EXPECT_EQ(getId(bytes, 0), "RREC");
    EXPECT_EQ(getLE(bytes, 76, 4), 0u) << "the header of the open";
}

// File a takes the planar writer in several calls and then writeSilence(); file b takes the same
// samples interleaved. The finished files must be identical in every format, so neither the writer
// used nor the way the frames are split may affect the bytes.
TEST_F(WaveWrite, TheThreeWritersAgree)
{
    for (int32_t code = SAMPLE_FORMAT_INT8; code <= SAMPLE_FORMAT_FLOAT32; ++code) {
        // Stereo frames; more than one scratch piece (128 KiB) of them.
        const int64_t frames = 40000;
        std::vector<float> left(frames), right(frames), interleaved(2 * frames);
        for (int64_t f = 0; f < frames; ++f) {
            left[size_t(f)] = float(std::sin(0.001 * double(f)));
            right[size_t(f)] = f % 7 == 0 ? 0.0f : float(f % 1000) / 1000 - 0.5f;
            interleaved[size_t(2 * f)] = left[size_t(f)];
            interleaved[size_t(2 * f + 1)] = right[size_t(f)];
        }
        const float* planes[2] = {left.data(), right.data()};
        WaveSampleFile a, b;
        create(a, format(code, 2), "a.wav");
        create(b, format(code, 2), "b.wav");
        a.writeFrames(planes, 1000);
        // A write of no frames has to change nothing, or the files would differ from here on.
        a.writeFrames(planes, 0);
        const float* rest[2] = {left.data() + 1000, right.data() + 1000};
        a.writeFrames(rest, frames - 1000);
        b.writeInterleaved(interleaved.data(), frames);
        // Silence must encode as a written 0.0 does in the format at hand, which the explicit
        // zeros in b check.
        a.writeSilence(3);
        const float zeros[6] = {};
        b.writeInterleaved(zeros, 3);
        EXPECT_EQ(a.getFrameCount(), frames + 3);
        a.close();
        b.close();
        const Bytes bytesA = readBytes(path("a.wav"));
        EXPECT_EQ(bytesA, readBytes(path("b.wav"))) << "format " << code;
        // Two channels make the data length even in every format, so no pad byte enters the sum.
        // With one byte a sample it is 80 + 40003 * 2 = 80086.
        EXPECT_EQ(bytesA.size(), size_t(80 + (frames + 3) * 2 * bytesPerSample(code)));
    }
}

TEST_F(WaveWrite, RefusedFormatsForWriting)
{
    // Each entry after the first breaks one field: no sample format, no channels, one channel
    // above the 24 that another test writes, a rate of zero, and an unknown format code.
    const SampleFileFormat formats[] = {SampleFileFormat{},
                                        format(SAMPLE_FORMAT_NONE, 2),
                                        format(SAMPLE_FORMAT_INT16, 0),
                                        format(SAMPLE_FORMAT_INT16, 25),
                                        format(SAMPLE_FORMAT_INT16, 2, 0),
                                        format(9, 1)};
    for (const SampleFileFormat& f : formats) {
        WaveSampleFile file;
        file.setFormat(f);
        // setFormat() takes the bad format without complaint; the refusal comes from open(), which
        // must leave the file closed.
        EXPECT_EQ(ioMessage([&] { file.open(String(path()), 0, SampleFile::OPEN_WRITE); }),
                  "Invalid format for writing a wave file")
            << f.sampleFormat << "/" << f.channelCount << "/" << f.sampleRate;
        EXPECT_FALSE(file.isOpen());
    }
    WaveSampleFile file;
    file.setFormat(format(SAMPLE_FORMAT_INT16, 2));
    // The format is valid here, so the error comes from the path. The writer doesn't create
    // missing folders.
    const std::string missingDir = mDir.file("no/such/dir.wav");
    EXPECT_EQ(ioMessage([&] { file.open(String(missingDir), 0, SampleFile::OPEN_WRITE); }),
              "Could not open File: " + missingDir);
}

TEST_F(WaveWrite, ReadersRefuseNothingTheWriterWrites)
{
    for (int32_t code = SAMPLE_FORMAT_INT8; code <= SAMPLE_FORMAT_FLOAT32; ++code)
        for (uint32_t channels : {1u, 2u, 24u}) {
            WaveSampleFile writer;
            create(writer, format(code, channels, 96000));
            SampleData data(5, channels);
            // Over 24 channels the numerators run from -60 to 59, so every sample is a multiple of
            // 1/128 inside [-1, 1). Even the 8-bit format holds such values exactly, which is why
            // the comparison below needs no tolerance.
            for (uint32_t c = 0; c < channels; ++c)
                for (int f = 0; f < 5; ++f)
                    data.getChannel(c)[f] = float(int(c) * 5 + f - 60) / 128;
            writer.writeFrames(data.getChannels(), 5);
            writer.close();
            WaveSampleFile reader;
            reader.open(String(path()), 0, SampleFile::OPEN_READ);
            EXPECT_EQ(reader.getSampleFormat(), code);
            EXPECT_EQ(reader.getChannelCount(), channels);
            EXPECT_EQ(reader.getSampleRate(), 96000u);
            // Five mono frames of 8 or 24 bits make an odd number of data bytes, so this also
            // shows that the pad byte isn't counted as part of a frame.
            EXPECT_EQ(reader.getFrameCount(), 5);
            SmartPtr<SampleData> block = reader.readBlock(0, 5);
            for (uint32_t c = 0; c < channels; ++c)
                for (int f = 0; f < 5; ++f)
                    ASSERT_EQ(block->getChannel(c)[f], data.getChannel(c)[f]) << code << "/" << channels;
        }
}

TEST_F(WaveWrite, The64BitFormsWithoutWriting4GB)
{
    // Float stereo (8 bytes a frame): 2^29 frames are 4 GiB of data.
    SeamWaveFile writer;
    create(writer, format(SAMPLE_FORMAT_FLOAT32, 2, 44100));
    const int64_t skipped = int64_t{1} << 29;
    // Moves the frame count on without writing anything, so the three real frames land behind a 4
    // GiB hole.
    writer.skipFramesUnwritten(skipped);
    const float frames[6] = {0.25f, -0.25f, 0.5f, -0.5f, 0.75f, -0.75f};
    writer.writeInterleaved(frames, 3);
    writer.flush();

    // 2^29 frames of 8 bytes are 2^32 bytes, and the three real frames add 24.
    const uint64_t dataBytes = (uint64_t{1} << 32) + 24;
    const uint64_t total = 80 + dataBytes;
    // In the 64-bit forms ds64 stands where JUNK was, so fmt stays at 48 and data at 72. Both
    // 32-bit size fields hold 0xFFFFFFFF and the real values are in ds64: the total less 8, the
    // data bytes and the frame count.
    auto checkHeader = [&](const char* form, uint64_t expectedTotal) {
        RiffFile raw;
        raw.open(String(path()), File::MODE_READ);
        Bytes b(80);
        raw.readFully(b.data(), 80);
        EXPECT_EQ(getId(b, 0), form);
        EXPECT_EQ(getLE(b, 4, 4), 0xFFFFFFFFu);
        EXPECT_EQ(getId(b, 8), "WAVE");
        EXPECT_EQ(getId(b, 12), "ds64");
        EXPECT_EQ(getLE(b, 16, 4), 28u);
        EXPECT_EQ(getLE(b, 20, 8), expectedTotal - 8);
        EXPECT_EQ(getLE(b, 28, 8), dataBytes);
        EXPECT_EQ(getLE(b, 36, 8), uint64_t(skipped + 3));
        EXPECT_EQ(getLE(b, 44, 4), 0u);
        EXPECT_EQ(getId(b, 48), "fmt ");
        EXPECT_EQ(getId(b, 72), "data");
        EXPECT_EQ(getLE(b, 76, 4), 0xFFFFFFFFu);
        EXPECT_EQ(raw.querySize(), int64_t(expectedTotal));
    };
    checkHeader("RR64", total);
    {
        WaveSampleFile reader;
        reader.open(String(path()), 0, SampleFile::OPEN_READ_STREAMING);
        EXPECT_TRUE(reader.isBeingRecorded());
        EXPECT_EQ(reader.getFrameCount(), skipped + 3);
    }

    writer.addWarpMarker(0, 0);
    writer.addWarpMarker(1, 0.5);
    writer.close();
    // The marker chunk adds 48 bytes, 8 of header and 40 of payload. The data length is even, so
    // there is no pad byte before it.
    checkHeader("RF64", total + 48);

    WaveSampleFile reader;
    reader.open(String(path()), 0, SampleFile::OPEN_READ_STREAMING);
    EXPECT_FALSE(reader.isBeingRecorded());
    ASSERT_EQ(reader.getFrameCount(), skipped + 3);
    // The block starts ten frames before the hole ends, so index 9 is the last skipped frame and
    // index 12 the last one written.
    SmartPtr<SampleData> block = reader.readBlock(skipped - 10, skipped + 3);
    const int64_t at = 10;
    EXPECT_EQ(block->getChannel(0)[at - 1], 0.0f) << "the hole reads as zeros";
    EXPECT_EQ(block->getChannel(0)[at + 2], 0.75f);
    EXPECT_EQ(block->getChannel(1)[at + 2], -0.75f);
    EXPECT_EQ(block->getChannel(0)[at + 3], 0.0f);
    ASSERT_EQ(reader.getChunksAfterData().size(), 1u);
    EXPECT_EQ(reader.getChunksAfterData()[0]->getId(), fourCC("VTXM"));
}

TEST_F(WaveWrite, TheFormIsChosenFromTheTotalAtEveryWrite)
{
    // 8-bit mono: total = 80 + frames + pad; the pad byte counts.
    struct Case {
        int64_t frames;
        const char* finished;
    };
    const int64_t limit = int64_t{1} << 32;
    // With limit - 82 frames the total is limit - 2 and still fits RIFF. With limit - 81 the
    // frames alone would end at limit - 1, but the pad byte brings the total to 2^32 and forces
    // RF64. With limit - 80 the same total is reached without a pad.
    for (const Case c : {Case{limit - 82, "RIFF"}, Case{limit - 81, "RF64"}, Case{limit - 80, "RF64"}}) {
        SeamWaveFile writer;
        create(writer, format(SAMPLE_FORMAT_INT8, 1));
        writer.skipFramesUnwritten(c.frames - 1);
        writer.writeSilence(1); // a real byte, so the file reaches the data's end
        writer.close();
        RiffFile raw;
        raw.open(String(path()), File::MODE_READ);
        Bytes head(80);
        raw.readFully(head.data(), 80);
        EXPECT_EQ(getId(head, 0), c.finished) << c.frames;
        EXPECT_EQ(raw.querySize(), 80 + c.frames + (c.frames & 1)) << c.frames;
        if (getId(head, 0) == "RIFF") {
            // Only the first case gets here: its total of limit - 2, less the 8 bytes that the
            // field leaves out.
            EXPECT_EQ(getLE(head, 4, 4), uint64_t(limit - 10));
            EXPECT_EQ(getLE(head, 76, 4), uint64_t(c.frames));
        }
        WaveSampleFile reader;
        reader.open(String(path()), 0, SampleFile::OPEN_READ);
        // The count must exclude the pad byte, which matters in the odd case of limit - 81 frames.
        EXPECT_EQ(reader.getFrameCount(), c.frames);
    }
}

TEST_F(WaveWrite, ReadWriteModeRewritesOnlyModifiedTrailingChunks)
{
    {
        WaveSampleFile writer;
        create(writer, format(SAMPLE_FORMAT_INT16, 1));
        const float samples[3] = {0.5f, 0.25f, 0.125f};
        writer.writeInterleaved(samples, 3);
        writer.addWarpMarker(0, 0);
        writer.addWarpMarker(2, 1);
        writer.close();
    }
    const Bytes original = readBytes(path());
    {
        WaveSampleFile file;
        file.open(String(path()), 0, SampleFile::OPEN_READ_WRITE);
        file.flush();
        file.close();
    }
    EXPECT_EQ(readBytes(path()), original) << "nothing modified, nothing written";

    // Rewrite the markers' payload in place and mark the chunk modified.
    const Bytes payload = vtxmPayload({{0, 0}, {3, 1.5}});
    {
        WaveSampleFile file;
        file.open(String(path()), 0, SampleFile::OPEN_READ_WRITE);
        auto& vtxm = dynamic_cast<WaveRawChunk&>(*file.getChunksAfterData()[0]);
        std::memcpy(vtxm.getData(), payload.data(), payload.size());
        vtxm.setModified(true);
        file.close();
    }
    Bytes expected = original;
    // VTXM is the last chunk and its payload is even, so the payload is exactly the end of the
    // file.
    std::copy(payload.begin(), payload.end(), expected.end() - long(payload.size()));
    EXPECT_EQ(readBytes(path()), expected);
}

// Closing may change just the form id and the modified chunk. Rebuilding the header in the
// writer's own layout would lose the extensible fmt and the LIST chunk.
TEST_F(WaveWrite, ReadWriteModeKeepsAForeignHeaderAndFinishesARecording)
{
    // A flushed, unfinished recording written by someone else: extensible
    // fmt, a LIST before the data, a chunk after it.
    const Bytes before = RiffBuilder("RREC")
                             .fmtExtensible(SUBFORMAT_PCM, 1, 8000, 2, 16)
                             .chunk("LIST", {'I', 'N', 'F', 'O'})
                             .chunk("data", {1, 0, 2, 0, 3, 0})
                             .chunk("note", {'a'})
                             .bytes();
    writeBytes(path(), before);
    {
        WaveSampleFile file;
        file.open(String(path()), 0, SampleFile::OPEN_READ_WRITE);
        ASSERT_TRUE(file.isBeingRecorded());
        auto& note = dynamic_cast<WaveRawChunk&>(*file.getChunksAfterData()[0]);
        note.getData()[0] = 'b';
        note.setModified(true);
        file.flush(); // the chunk is rewritten; the header waits for close
        EXPECT_EQ(readBytes(path()).back(), 0) << "pad byte";
        EXPECT_EQ(getId(readBytes(path()), 0), "RREC");
        file.close();
    }
    Bytes expected = before;
    std::memcpy(expected.data(), "RIFF", 4);
    // The last byte is the pad of the one-byte note payload, so the payload itself is the byte
    // before it.
    expected[expected.size() - 2] = 'b';
    EXPECT_EQ(readBytes(path()), expected);
}
