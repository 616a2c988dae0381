// An empty-graph offline render in multiples of real time, against calling
// the root's callback directly in a loop for the same blocks.
//
// The render: one output recording nowhere, a range of 60 s at 48 kHz in
// engine blocks of 256, plus the pre- and post-roll; range(0) is the sample
// format (4: float, neither clipped nor dithered; 2: 24-bit, clipped and
// dithered). The baseline runs the same number of blocks through the root's
// callback with nothing around it.
#include "engine/io/audio/Engine.h"
#include "engine/io/audio/OfflineRendering.h"
#include "engine/io/audio/dummy/DummyAudioHostApiIoDevice.h"
#include "engine/io/audio/tests/EngineFakes.h"

#include "engine/graph/Ports.h"
#include "engine/graph/Processable.h"

#include "bench/BenchEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 256;
// 60 seconds at 48000 frames are 2,880,000 frames, exactly 11250 blocks of 256.
constexpr int64_t kRangeFrames = int64_t{60} * kRate;
// The roll counts twice, once before and once after the range. Both benchmarks use this total, so
// their factors rest on the same amount of audio.
constexpr int64_t kRenderedFrames = kRangeFrames + 2 * engine::Engine::kOfflineRollFrames;

// A root without children whose processing only reads the frame count; passing it to DoNotOptimize
// keeps the compiler from dropping the work. Both benchmarks call refreshProcessCallback() on it
// before the first block.
class EmptyRoot final : public audiotest::PlainRoot<EmptyRoot> {
public:
    engine::Outport* getOutport(uint32_t) noexcept override { return &mOut; }
    void process(engine::BlockTimeInfo* time) noexcept { benchmark::DoNotOptimize(time->frames); }
    engine::AudioOutport* outport() { return &mOut; }

private:
    engine::AudioOutport mOut{1024, 2};
};

class Range final : public engine::Engine::RenderFinishedCallback {
public:
    // Hands out the range in blocks until nothing is left, then returns 0. With 300 frames left it
    // would give 256, then 44, then 0.
    int32_t framesInRange() override
    {
        const auto m = static_cast<int32_t>(std::min<int64_t>(left, kBlock));
        left -= m;
        return m;
    }
    void preRollStarts() override {}
    void preRollDone() override {}
    void renderingDone() override {}
    int64_t left = kRangeFrames;
};

class Nowhere final : public engine::OfflineRenderingTask {
public:
    explicit Nowhere(engine::AudioOutport* source) : mSource(source) {}
    engine::AudioOutport* getSourceOutport() override { return mSource; }
    int32_t getStartOffset() override { return 0; }
    void open(const engine::SampleFileFormat&, bool) override {}
    // Touches the last sample of the block, taking the frames as interleaved stereo: 256 frames
    // end at index 511. The count must be at least 1, or the index would be negative.
    void write(const float* frames, int32_t count) override { benchmark::DoNotOptimize(frames[2 * count - 1]); }
    void finish(bool) override {}

private:
    engine::AudioOutport* mSource;
};

void BM_OfflineRenderEmptyGraph(benchmark::State& state)
{
    base::core::SmartPtr<zrv::preferences::DummyAudioHostApiIoDevice> device(
        new zrv::preferences::DummyAudioHostApiIoDevice(kRate, kBlock));
    bench::BenchEngine engine(device.get());
    auto* root = new EmptyRoot();
    // The root is set and its callback refreshed before the engine opens, and rendering starts
    // only after that.
    engine.setRootNode(root);
    root->refreshProcessCallback();
    engine.open();
    Nowhere output(root->outport());
    engine::OfflineRenderingTask* outputs[] = {&output};
    double seconds = 0.0;
    for (auto _ : state) {
        // A range is used up by one render, so each iteration needs a new one; with an old one
        // framesInRange() would return 0 at once.
        Range range;
        const auto start = std::chrono::steady_clock::now();
        engine.renderOffline(outputs, range, static_cast<int32_t>(state.range(0)), true);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Seconds of audio divided by the seconds spent in the render calls: 60 s of audio in 0.02 s
    // would give 3000.
    state.counters["x_realtime"] =
        static_cast<double>(kRenderedFrames) * static_cast<double>(state.iterations()) / kRate / seconds;
}
BENCHMARK(BM_OfflineRenderEmptyGraph)
    ->Arg(engine::SAMPLE_FORMAT_FLOAT32)
    ->Arg(engine::SAMPLE_FORMAT_INT24)
    ->Unit(benchmark::kMillisecond);

void BM_DirectRootCallbackLoop(benchmark::State& state)
{
    EmptyRoot root;
    root.refreshProcessCallback();
    engine::BlockTimeInfo time;
    time.clear();
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Counts up in whole blocks, so a total that is not a multiple of 256 is rounded up to one
        // more full block.
        for (int64_t done = 0; done < kRenderedFrames; done += kBlock) {
            time.frames = kBlock;
            engine::ProcessCallback::invoke(root.processCallback(), &time);
            time.totalFrames += kBlock;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["x_realtime"] =
        static_cast<double>(kRenderedFrames) * static_cast<double>(state.iterations()) / kRate / seconds;
}
// Takes no sample format argument, since nothing is converted or written here.
BENCHMARK(BM_DirectRootCallbackLoop)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
