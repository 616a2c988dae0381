// Files made by sox and libsndfile read by the engine, and files written by
// the engine read by sox. The files are made by the CTest fixtures of
// CMakeLists.txt (tools/make_reference_files.sh, wav_test_writer, sox).
#include "engine/samples/WaveSampleFile.h"

#include "WaveTestSupport.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "gtest/gtest.h"

using base::core::SmartPtr;
using base::core::String;
using namespace engine;
using namespace wavetest;

namespace {

namespace fs = std::filesystem;

// The build supplies the directory. "ref" holds reference files beside sox's decodings, "engine"
// the files the engine wrote beside the samples expected of them.
const fs::path TOOL_FILES = SAMPLES_TOOL_FILES_DIR;

// Reads headerless 32-bit floats in the machine's byte order. The copy keeps the bits as stored,
// and bytes after the last whole float are dropped.
std::vector<float> readFloats(const fs::path& path)
{
    const Bytes bytes = readBytes(path.string());
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// Files in dir whose name ends in suffix, sorted.
std::vector<fs::path> filesEndingIn(const fs::path& dir, const std::string& suffix)
{
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // The length test must come first: for a name shorter than the suffix the unsigned
        // subtraction would wrap.
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(entry.path());
    }
    // Directory iteration has no set order; sorting makes failures appear in the same sequence on
    // every run.
    std::sort(out.begin(), out.end());
    return out;
}

// Every frame of the file through readBlock, interleaved; the frames after
// the end of the last block must be zero.
std::vector<float> decodeAll(WaveSampleFile& file)
{
    const uint32_t channels = file.getChannelCount();
    const int64_t frames = file.getFrameCount();
    std::vector<float> out;
    for (int64_t first = 0; first < frames; first += StreamingSampleFile::BLOCK_FRAMES) {
        const int64_t end = std::min(frames, first + StreamingSampleFile::BLOCK_FRAMES);
        SmartPtr<SampleData> block = file.readBlock(first, end);
        for (int64_t f = 0; f < end - first; ++f)
            for (uint32_t c = 0; c < channels; ++c)
                out.push_back(block->getChannel(c)[f]);
        // A block has room for BLOCK_FRAMES even when fewer were asked for, so this reads memory
        // the block owns. It does nothing for a full block.
        for (int64_t f = end - first; f < StreamingSampleFile::BLOCK_FRAMES; ++f)
            for (uint32_t c = 0; c < channels; ++c)
                if (block->getChannel(c)[f] != 0.0f) {
                    ADD_FAILURE() << "frame " << first + f << " after the end is not zero";
                    return out;
                }
    }
    return out;
}

// Bitwise comparison that names the first difference.
void expectSameFloats(const std::vector<float>& actual, const std::vector<float>& expected, const std::string& what)
{
    // Must come before the comparison, since mismatch walks the second range for the length of the
    // first. A failure leaves this function, not the calling test.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    // Comparing bytes lets a NaN match the same NaN and tells 0.0 from -0.0, neither of which ==
    // would do.
    const auto mismatch = std::mismatch(actual.begin(), actual.end(), expected.begin(),
                                        [](float a, float b) { return std::memcmp(&a, &b, 4) == 0; });
    // The message reads through both iterators. That is valid because it is evaluated on a
    // mismatch, when neither stands at the end.
    EXPECT_TRUE(mismatch.first == actual.end()) << what << ": sample " << (mismatch.first - actual.begin()) << " is "
                                                << *mismatch.first << ", expected " << *mismatch.second;
}

// The chunks of a RIFF or RF64 file as found by a plain scan: id and payload.
std::vector<std::pair<std::string, Bytes>> scanChunks(const Bytes& file)
{
    std::vector<std::pair<std::string, Bytes>> out;
    // The first chunk follows the form identifier, the size and "WAVE".
    size_t at = 12;
    size_t ds64DataSize = 0;
    while (at + 8 <= file.size()) {
        const std::string id = getId(file, at);
        size_t size = getLE(file, at + 4, 4);
        // The data size is the second 64-bit field of the payload: 8 bytes of chunk header + 8.
        // The chunk stands before the data, so the value is known when the data chunk gives
        // 0xFFFFFFFF as its size.
        if (id == "ds64")
            ds64DataSize = getLE(file, at + 16, 8);
        if (id == "data" && size == 0xFFFFFFFF)
            size = ds64DataSize;
        // A chunk that claims more than the file holds is cut to the rest, which keeps the copy
        // inside the buffer. The loop condition keeps the subtraction from wrapping.
        size = std::min(size, file.size() - at - 8);
        out.emplace_back(id, Bytes(file.begin() + long(at + 8), file.begin() + long(at + 8 + size)));
        // The size field leaves out the pad byte: a payload of 3 bytes moves on by 8 + 3 + 1 = 12.
        at += 8 + size + (size & 1);
    }
    return out;
}

} // namespace

TEST(ToolFiles, ReferenceFilesDecodeAsSoxDecodesThem)
{
    const std::vector<fs::path> decodings = filesEndingIn(TOOL_FILES / "ref", ".sox.f32");
    // Without a minimum, an empty directory would pass with nothing compared.
    ASSERT_GE(decodings.size(), 10u);
    for (const fs::path& decoding : decodings) {
        // Dropping the 8 characters of ".sox.f32" leaves the path of the file that sox decoded.
        const std::string name = decoding.string().substr(0, decoding.string().size() - 8);
        WaveSampleFile file;
        file.open(String(name), 0, SampleFile::OPEN_READ);
        const std::vector<float> expected = readFloats(decoding);
        // The decoding is interleaved, so it holds one float per frame and channel.
        EXPECT_EQ(int64_t(expected.size()), file.getFrameCount() * file.getChannelCount()) << name;
        const std::vector<float> decoded = decodeAll(file);
        if (name.find("-fullres") == std::string::npos) {
            expectSameFloats(decoded, expected, name);
            continue;
        }
        // Full 32-bit resolution: sox rounds to multiples of 2^-24, a float
        // to 24 significant bits; they agree within one of sox's steps.
        ASSERT_EQ(decoded.size(), expected.size()) << name;
        for (size_t i = 0; i < decoded.size(); ++i)
            ASSERT_LE(std::abs(decoded[i] - expected[i]), 0x1p-24f) << name << " sample " << i;
    }
}

TEST(ToolFiles, KeptChunksComeBackByteForByte)
{
    for (const char* name : {"ref-s16-mono-list.wav", "ref-s24-3ch.wav", "ref-f32-stereo.wav"}) {
        const fs::path path = TOOL_FILES / "ref" / name;
        WaveSampleFile file;
        file.open(String(path.string()), 0, SampleFile::OPEN_READ);
        std::vector<std::pair<std::string, Bytes>> expectedBefore, expectedAfter;
        bool afterData = false;
        // The data chunk divides the expected chunks into those before and those after it. "fmt "
        // and "ds64" are left out because the reader parses them instead of keeping them as raw
        // chunks.
        for (auto& [id, payload] : scanChunks(readBytes(path.string()))) {
            if (id == "data")
                afterData = true;
            else if (id != "fmt " && id != "ds64")
                (afterData ? expectedAfter : expectedBefore).emplace_back(id, payload);
        }
        auto kept = [](const MetaChunkList& list) {
            std::vector<std::pair<std::string, Bytes>> out;
            for (const auto& chunk : list) {
                Bytes payload(chunk->getPayloadSize());
                chunk->copyPayload(payload.data());
                Bytes id;
                // The id is a number with its first character in the highest byte, so
                // little-endian order stores it backwards: "LIST" becomes "TSIL", and the reverse
                // iterators turn it round.
                putLE(id, chunk->getId(), 4);
                out.emplace_back(std::string(id.rbegin(), id.rend()), payload);
            }
            return out;
        };
        EXPECT_EQ(kept(file.getChunksBeforeData()), expectedBefore) << name;
        EXPECT_EQ(kept(file.getChunksAfterData()), expectedAfter) << name;
        // Two empty lists would also compare equal, so a reference file without extra chunks would
        // prove nothing.
        EXPECT_FALSE(expectedBefore.empty() && expectedAfter.empty()) << name << " has chunks to keep";
    }
}

TEST(ToolFiles, EngineFilesDecodeBackExactlyInSox)
{
    const std::vector<fs::path> expectations = filesEndingIn(TOOL_FILES / "engine", ".wav.expected.f32");
    ASSERT_GE(expectations.size(), 10u);
    for (const fs::path& expected : expectations) {
        // Removes the 13 characters of ".expected.f32" and keeps ".wav", although the search above
        // matched the longer ending.
        const std::string wav = expected.string().substr(0, expected.string().size() - 13);
        const std::vector<float> written = readFloats(expected);
        // Both decodings are held against the samples expected, not against each other, so a
        // failure names the reader that differs.
        expectSameFloats(readFloats(wav + ".sox.f32"), written, wav + " through sox");
        WaveSampleFile file;
        file.open(String(wav), 0, SampleFile::OPEN_READ);
        expectSameFloats(decodeAll(file), written, wav + " through the engine");
    }
}

TEST(ToolFiles, AFlushedFileIsReadWithItsFlushedFrameCount)
{
    // sox and sndfile-info refuse flushed.wav (tested as CTest commands).
    const std::vector<float> written = readFloats(TOOL_FILES / "engine" / "closed.wav.expected.f32");
    WaveSampleFile flushed;
    flushed.open(String((TOOL_FILES / "engine" / "flushed.wav").string()), 0, SampleFile::OPEN_READ_STREAMING);
    EXPECT_TRUE(flushed.isBeingRecorded());
    // Stops the test here on a wrong count, before the samples are compared.
    ASSERT_EQ(flushed.getFrameCount(), 1000);
    // flushed.wav must hold the start of what closed.wav holds: 1000 frames of 2 channels are the
    // first 2000 floats.
    expectSameFloats(decodeAll(flushed), std::vector<float>(written.begin(), written.begin() + 2000), "flushed.wav");

    WaveSampleFile closed;
    closed.open(String((TOOL_FILES / "engine" / "closed.wav").string()), 0, SampleFile::OPEN_READ_STREAMING);
    // A finished header clears the flag, and the count covers the 500 frames beyond the flushed
    // 1000.
    EXPECT_FALSE(closed.isBeingRecorded());
    EXPECT_EQ(closed.getFrameCount(), 1500);
}
