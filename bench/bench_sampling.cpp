// The sample player's render cost: one layer in normal mode over a looped
// stereo stream at 48 kHz, 0.3 semitones up (the 16-tap sinc set, phases
// that change every frame), blocks of 256 frames, against a plain linear
// interpolation loop over the same frames held in one array, with the same
// loop wrap, run in the same program. frames_per_second / 48000 is how many
// such layers one core renders in real time (the polyphony budget).
#include "engine/model/common_atoms/sampling/SamplePlayerLayer.h"

#include "engine/model/core/sampling/SingleSampleResourceNode.h"

#include "engine/dsp/SincTables.h"
#include "engine/media/MediaItem.h"
#include "engine/media/SamplePrimeLocation.h"
#include "engine/samples/WaveSampleFile.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
namespace ca = zrv::common_atoms;

constexpr int32_t kBlock = 256;
// Two streaming blocks. The loop from 10000 to 110000 crosses the border between them at 65536, so
// a render that loops reads from both.
constexpr int64_t kFrames = 2 * 65536;
constexpr int64_t kLoopStart = 10000;
constexpr int64_t kLoopEnd = 110000;
// In semitones: 2^(0.3 / 12) is about 1.0175 source frames per output frame, so one block of 256
// advances about 260.5 frames.
constexpr float kPitch = 0.3f;

std::string tempPath()
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/vantor-bench-sampling-" + std::to_string(getpid()) + ".wav";
}

// Interleaved stereo. The file and the baseline's array are both filled from here, so both
// benchmarks read the same values.
std::vector<float> signal()
{
    std::vector<float> frames(static_cast<size_t>(kFrames) * 2);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = 0.7f * static_cast<float>(std::sin(0.0031 * static_cast<double>(i)));
    return frames;
}

// The stream of the file, all of it kept loaded.
struct Stream {
    Stream()
    {
        engine::createSharedSincTables();
        path = tempPath();
        engine::WaveSampleFile file;
        engine::SampleFileFormat format;
        // Float samples avoid rounding to integers, which would make the file differ from the
        // baseline's array.
        format.sampleFormat = engine::SAMPLE_FORMAT_FLOAT32;
        format.channelCount = 2;
        format.sampleRate = 48000;
        file.setFormat(format);
        file.open(String(path), 0, engine::SampleFile::OPEN_WRITE);
        const std::vector<float> frames = signal();
        file.writeInterleaved(frames.data(), kFrames);
        // The file has to be complete before the media manager opens the same path.
        file.close();
        handle = engine::processMediaManager().acquireSampleMediaItem(String(path), 0);
        // Borrowed from the handle's item, so it is used only while the handle exists.
        stream = static_cast<engine::SampleStream*>(handle->getItem()->stream());
        prime = new engine::SimpleSamplePrimeLocation(engine::processMediaQueue());
        prime->setStream(stream);
        // Covers all frames and blocks. The last argument is an index, hence the count minus one.
        prime->set(true, 0, kFrames, 0, stream->getBlockCount() - 1);
    }
    // Teardown runs against the order of setup: the prime location refers to the stream, the
    // stream belongs to the handle's item, and the file goes last.
    ~Stream()
    {
        prime->dispose();
        handle->destroy();
        std::remove(path.c_str());
    }
    std::string path;
    engine::MediaItemReferrer* handle = nullptr;
    engine::SampleStream* stream = nullptr;
    engine::SimpleSamplePrimeLocation* prime = nullptr;
};

// A prime location that only remembers (the media side is primed above).
class StillLocation final : public ca::LayerPrimeLocation {
public:
    void setStream(engine::SampleStream* stream) noexcept override { mStream = stream; }
    engine::SampleStream* getStream() const noexcept override { return mStream; }
    // The frame range is dropped; only the flag and the block indices can be read back.
    void setRegion(bool enabled, int64_t, int64_t, int32_t first, int32_t last) noexcept override
    {
        mEnabled = enabled;
        mFirst = first;
        mLast = last;
    }
    bool isEnabled() const noexcept override { return mEnabled; }
    int32_t getFirstBlock() const noexcept override { return mFirst; }
    int32_t getLastBlock() const noexcept override { return mLast; }
    void updateReferrer() noexcept override {}
    // The object deletes itself, so it must be created with new and not touched afterwards.
    void dispose() override { delete this; }

private:
    engine::SampleStream* mStream = nullptr;
    bool mEnabled = false;
    int32_t mFirst = -1;
    int32_t mLast = -1;
};

void BM_LayerLoopedStereo(benchmark::State& state)
{
    // The library may call this function several times while it settles the iteration count. Being
    // static, the file and its primed stream are set up once and last until exit.
    static Stream stream;
    SmartPtr<zrv::core::SingleSampleResourceData> data(new zrv::core::SingleSampleResourceData());
    data->sampleStart = 0.0;
    // Positions in the data are seconds, not frames: 131072 frames become about 2.731, and the
    // loop runs from about 0.208 to 2.292.
    data->sampleEnd = static_cast<double>(kFrames) / 48000.0;
    data->loopStart = static_cast<double>(kLoopStart) / 48000.0;
    data->loopEnd = static_cast<double>(kLoopEnd) / 48000.0;
    // 2400 frames at 48 kHz, fewer than the 10000 that lie before the loop start. The baseline has
    // no crossfade, so this work counts only for the layer.
    data->loopCrossfadeLength = 0.05;
    data->loopMode = 1;
    data->keytrack = 1.0;
    // Acquired separately instead of passing stream.handle, which the destructor of Stream
    // destroys itself.
    data->exchangeReferrer(engine::processMediaManager().acquireSampleMediaItem(String(stream.path), 0));
    ca::SamplePlayerLayer layer(new StillLocation(), 1);
    ca::LayerNote note;
    layer.start(48000.0, note, data.get());
    // The inputs hold the addresses of these locals, so they must outlive the render loop.
    const float zero = 0.0f;
    const float one = 1.0f;
    const float pitch = kPitch;
    const ca::LayerInputs inputs{{&pitch, 0, 0}, {&zero, 0, 0}, {&one, 0, 0},
                                 {&zero, 0, 0},  {&zero, 0, 0}, {&one, 0, 0}};
    std::vector<float> out(kBlock * 2);
    // Passed by address and kept outside the loop, so its value carries over from block to block.
    float position = 0.0f;
    for (auto _ : state) {
        layer.render(false, 0, kBlock, out.data(), &position, inputs, false);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    // The value is seconds of audio rendered, and kIsRate divides it by the measured time. A
    // million blocks are about 5333 seconds; rendered in 2 seconds, they give about 2667 layers.
    state.counters["layers_per_core"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / 48000.0, benchmark::Counter::kIsRate);
    layer.release();
}

// The same walk by linear interpolation over an array: the baseline.
void BM_LinearLoopedStereo(benchmark::State& state)
{
    const std::vector<float> frames = signal();
    const double step = std::pow(2.0, static_cast<double>(kPitch) / 12.0);
    // A float near 110000 has steps of 1/128, too coarse for the fraction used below; a double
    // keeps it fine.
    double position = 0.0;
    std::vector<float> out(kBlock * 2);
    for (auto _ : state) {
        for (int32_t i = 0; i < kBlock; ++i) {
            // The position is never negative, so the cast rounds down and t stays in the range
            // from 0 to 1.
            const auto k = static_cast<size_t>(position);
            const auto t = static_cast<float>(position - static_cast<double>(k));
            // Reads frames k and k + 1. The wrap keeps k at 109999 or less, so the highest index
            // is 220001 of 262144 floats.
            out[static_cast<size_t>(i) * 2] = frames[k * 2] + t * (frames[k * 2 + 2] - frames[k * 2]);
            out[static_cast<size_t>(i) * 2 + 1] = frames[k * 2 + 1] + t * (frames[k * 2 + 3] - frames[k * 2 + 1]);
            position += step;
            // Subtracting the loop length keeps the fraction: 110000.5 becomes 10000.5. One
            // subtraction is enough because a step is far shorter than the loop.
            if (position >= static_cast<double>(kLoopEnd))
                position -= static_cast<double>(kLoopEnd - kLoopStart);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["layers_per_core"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / 48000.0, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_LayerLoopedStereo);
BENCHMARK(BM_LinearLoopedStereo);

} // namespace

BENCHMARK_MAIN();
