// The time-domain stretch workers against the plain 16-tap interpolated copy
// of the same source (the buffering reader's interpolate at rate 1, both
// channels, written through the same writer), 1024-frame blocks at 48 kHz
// from a stereo source in memory. rt_per_channel is how many channels of the
// worker would run in real time on one core.
#include "engine/dsp/SincTables.h"
#include "engine/media/timestretch/BufferingTimeStretchReader.h"
#include "engine/media/timestretch/TimeDomainStretchWorkers.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace zrv::core;

constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 1024;
constexpr int32_t kChannels = 2;
constexpr size_t kSourceFrames = 1 << 20;

// A looping stereo source in memory: two sines.
class LoopSource final : public TimeStretchReader {
public:
    LoopSource() : mLeft(kSourceFrames), mRight(kSourceFrames)
    {
        for (size_t i = 0; i < kSourceFrames; ++i) {
            mLeft[i] = static_cast<float>(0.5 * std::sin(0.0571 * static_cast<double>(i)));
            mRight[i] = static_cast<float>(0.5 * std::sin(0.0313 * static_cast<double>(i)));
        }
    }
    bool read(int32_t frameCount, const float*& left, const float*& right) noexcept VANTOR_NONBLOCKING override
    {
        if (mPosition + static_cast<size_t>(frameCount) > kSourceFrames)
            mPosition = 0;
        left = mLeft.data() + mPosition;
        right = mRight.data() + mPosition;
        mPosition += static_cast<size_t>(frameCount);
        return true;
    }
    int64_t& nextSliceBoundary(int64_t& result, int64_t, int64_t after, int32_t) noexcept VANTOR_NONBLOCKING override
    {
        // An onset every 6000 source frames.
        result = (((after >> 32) / 6000 + 1) * 6000) << 32;
        return result;
    }
    void skip(int64_t frameCount) noexcept VANTOR_NONBLOCKING override
    {
        mPosition = (mPosition + static_cast<size_t>(frameCount)) % kSourceFrames;
    }

private:
    std::vector<float> mLeft, mRight;
    size_t mPosition = 0;
};

struct Writer {
    std::vector<float> ring = std::vector<float>(16384, 0.0f);
    StretchOutputWriter out{16384, 0, ring.data(), 1, 0, 1, 0, 0, 0, 0};
};

void report(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["rt_per_channel"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBlock * kChannels / kRate, benchmark::Counter::kIsRate);
}

int64_t ratio(double r) { return static_cast<int64_t>(r * 0x1p32); }

// Baseline: 16-tap interpolated frames at rate 1, both channels.
void BM_InterpolatedCopy(benchmark::State& state)
{
    engine::createSincInterpolationTable();
    LoopSource source;
    auto buffer = std::make_unique<BufferingTimeStretchReader<16384>>();
    Writer writer;
    int64_t position = 0;
    float left[kBlock], right[kBlock];
    for (auto _ : state) {
        for (int32_t k = 0; k < kBlock; ++k) {
            left[k] = buffer->interpolate(source, position, 0);
            right[k] = buffer->interpolate(source, position, 1);
            position += int64_t{1} << 32;
        }
        writer.out.write(kBlock, left, right);
        benchmark::ClobberMemory();
    }
    report(state);
}
BENCHMARK(BM_InterpolatedCopy);

void runWorker(benchmark::State& state, TimeStretchWorker& worker, int64_t rate, float pitch)
{
    engine::createSincInterpolationTable();
    LoopSource source;
    Writer writer;
    for (auto _ : state) {
        worker.process(source, writer.out, kBlock, rate, pitch, 0.0f, 0);
        benchmark::ClobberMemory();
    }
    report(state);
}

void BM_Raw(benchmark::State& state)
{
    auto worker = std::make_unique<RawTimeStrechWorker>(kChannels, 44100, kRate);
    runWorker(state, *worker, ratio(0.9), 44100.0f / kRate);
}
BENCHMARK(BM_Raw);

void BM_Repitch(benchmark::State& state)
{
    auto worker = std::make_unique<InterpolatingTimeStrechWorker>(kChannels, kRate, kRate, true);
    runWorker(state, *worker, ratio(state.range(0) / 100.0), 1.0f);
}
BENCHMARK(BM_Repitch)->Arg(90)->Arg(150); // below and above the decimation threshold

void BM_Slice(benchmark::State& state)
{
    auto worker = std::make_unique<Slice2TimeStrechWorker>(kChannels, kRate, kRate, 2);
    runWorker(state, *worker, ratio(0.8), 1.0f);
}
BENCHMARK(BM_Slice);

void BM_Ola(benchmark::State& state)
{
    auto worker = std::make_unique<OLATimeStretchWorker>(kChannels, kRate, kRate, 1);
    runWorker(state, *worker, ratio(0.8), 1.0f);
}
BENCHMARK(BM_Ola);

void BM_Complex(benchmark::State& state)
{
    auto worker = std::make_unique<ComplexTimeStretchWorker>(kChannels, kRate, kRate, 1);
    runWorker(state, *worker, ratio(0.8), 1.0f);
}
BENCHMARK(BM_Complex);

} // namespace

BENCHMARK_MAIN();
