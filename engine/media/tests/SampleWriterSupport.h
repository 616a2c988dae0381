// What the writer's tests share: a private pool and statistics around a
// writer thread of the test's own, a writer that records what its virtual
// operations were asked, files read back, a temporary folder, and sox's and
// libsndfile's opinion of a file.
#pragma once

#include "engine/dsp/AudioBuffer.h"
#include "engine/media/MediaQueue.h"
#include "engine/media/SampleWriter.h"
#include "engine/samples/WaveSampleFile.h"

#include "testing/reference_tools/ReferenceTools.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace samplewritertest {

// A folder under the system's temporary folder, removed afterwards.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantor-writer-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp");
        mPath = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& path() const { return mPath; }
    std::string file(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

// A writer thread over a pool and statistics of its own.
struct WriterRig {
    explicit WriterRig(int32_t ringCapacity = zrv::core::WriterThread::RING_CAPACITY, bool started = true)
        : pool(std::make_unique<engine::SampleWriterPool>()),
          thread(new zrv::core::WriterThread(*pool, &statistics, ringCapacity))
    {
        if (started)
            thread->start();
    }
    ~WriterRig()
    {
        if (thread->getState() == base::core::Thread::STATE_STARTED)
            thread->stop();
    }
    WriterRig(const WriterRig&) = delete;
    WriterRig& operator=(const WriterRig&) = delete;

    engine::MediaStatistics statistics;
    std::unique_ptr<engine::SampleWriterPool> pool;
    base::core::SmartPtr<zrv::core::WriterThread> thread;
};

// Records the calls the writer thread makes, then does what the base does.
class RecordingWriter : public zrv::core::SampleBackgroundWriter {
public:
    explicit RecordingWriter(zrv::core::WriterThread& thread) : SampleBackgroundWriter(&thread) {}

    struct Finished {
        int32_t audioFileId;
        int64_t length;
        std::string message;
    };

    std::vector<int32_t> writes;     // frame counts of the write calls
    std::vector<std::string> errors; // messages of errorWritingFile
    std::vector<Finished> finished;
    // 1 fails the open, 2 every write, 3 the close.
    int32_t failMode = 0;

protected:
    void errorWritingFile(const base::core::String&, const base::core::IOException& error) override
    {
        errors.push_back(error.getMessage().toStdString());
    }
    void finishedWritingFile(int32_t id, int64_t length, const base::core::String& message) override
    {
        finished.push_back({id, length, message.toStdString()});
    }
    void openFile(engine::WaveSampleFile& file, const base::core::String& path) override
    {
        if (failMode == 1)
            throw base::core::IOException("open refused");
        SampleBackgroundWriter::openFile(file, path);
    }
    void writeSamples(const float* first, const float* second, int32_t frames) override
    {
        writes.push_back(frames);
        if (failMode == 2)
            throw base::core::IOException("write refused");
        SampleBackgroundWriter::writeSamples(first, second, frames);
    }
    void closeFile(engine::WaveSampleFile& file) override
    {
        if (failMode == 3)
            throw base::core::IOException("close refused");
        SampleBackgroundWriter::closeFile(file);
    }
};

inline engine::SampleFileFormat format16(uint32_t channels, uint32_t rate = 48000)
{
    return engine::SampleFileFormat{0, engine::SAMPLE_FORMAT_INT16, channels, rate};
}

// frames frames of channels channels; sample (f, c) = value(f, c).
template <typename Value>
engine::AudioBufferPtr makeBuffer(int32_t frames, int32_t channels, Value value)
{
    engine::AudioBufferPtr buffer = engine::AudioBuffer::create(frames, channels);
    buffer->mode = channels; // per-sample
    float* samples = buffer->samples();
    for (int32_t f = 0; f < frames; ++f)
        for (int32_t c = 0; c < channels; ++c)
            samples[f * channels + c] = value(f, c);
    return buffer;
}

// The file's frames, per channel.
inline std::vector<std::vector<float>> readFrames(const std::string& path)
{
    engine::WaveSampleFile file;
    file.open(base::core::String(path), 0, engine::SampleFile::OPEN_READ);
    const int64_t frames = file.getFrameCount();
    const uint32_t channels = file.getChannelCount();
    std::vector<std::vector<float>> out(channels, std::vector<float>(static_cast<size_t>(frames)));
    for (int64_t at = 0; at < frames; at += engine::StreamingSampleFile::BLOCK_FRAMES) {
        const int64_t end = std::min<int64_t>(frames, at + engine::StreamingSampleFile::BLOCK_FRAMES);
        base::core::SmartPtr<engine::SampleData> block = file.readBlock(at, end);
        for (uint32_t c = 0; c < channels; ++c)
            for (int64_t f = at; f < end; ++f)
                out[c][static_cast<size_t>(f)] = block->getChannel(c)[f - at];
    }
    file.close();
    return out;
}

// The warp markers of the file's "VTXM" chunk as (beats, seconds); empty
// without one.
inline std::vector<std::pair<double, double>> readWarpMarkers(const std::string& path)
{
    engine::WaveSampleFile file;
    file.open(base::core::String(path), 0, engine::SampleFile::OPEN_READ);
    std::vector<std::pair<double, double>> out;
    for (const auto& chunk : file.getChunksAfterData()) {
        if (chunk->getId() != engine::fourCC("VTXM"))
            continue;
        std::vector<uint8_t> payload(static_cast<size_t>(chunk->getPayloadSize()));
        chunk->copyPayload(payload.data());
        int32_t count = 0;
        std::memcpy(&count, payload.data() + 4, 4);
        for (int32_t i = 0; i < count; ++i) {
            double pair[2];
            std::memcpy(pair, payload.data() + 8 + 16 * static_cast<size_t>(i), 16);
            out.emplace_back(pair[0], pair[1]);
        }
    }
    file.close();
    return out;
}

// sox's count of frames in the file ("soxi -s"), or -1 when it cannot read it.
inline int64_t soxFrames(const std::string& path)
{
    const std::optional<std::filesystem::path> soxi = reference_tools::findOnPath("soxi");
    if (!soxi)
        return -1;
    const reference_tools::RunResult run = reference_tools::runProgram(*soxi, {"-s", path}, true);
    if (!run.exitedWithZero || run.output.empty())
        return -1;
    return std::stoll(run.output);
}

// libsndfile reads the file without complaint: sndfile-info runs and no line
// of what it prints mentions an error.
inline bool sndfileAccepts(const std::string& path)
{
    const std::optional<std::filesystem::path> info = reference_tools::findOnPath("sndfile-info");
    if (!info)
        return false;
    const reference_tools::RunResult run = reference_tools::runProgram(*info, {path}, true, true);
    if (!run.started)
        return false;
    std::string lower = run.output;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("error") == std::string::npos;
}

} // namespace samplewritertest
