// The kit-backed stretch worker in each kit mode against Rubber Band driven
// directly with the same settings (real time, threading off, the same
// engine, window and pitch options), both making 512-frame stereo blocks at
// 48 kHz at a stretch of 0.8 (rate 1.25) from a looping source in memory;
// rt_per_channel is how many channels would run in real time on one core.
//
// Instances: a pooled acquire and release, and a fresh creation with its
// destruction, against one 512-frame process call of a settled instance.
#include "engine/media/timestretch/ElastiqueStretch.h"
#include "engine/media/timestretch/TimeStretchHost.h"

#include <rubberband/RubberBandStretcher.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace zrv::core;
using RubberBand::RubberBandStretcher;

// Measures what the kit-backed stretch engine costs over Rubber Band itself, and what creating,
// pooling and running one instance costs. Both stretch benchmarks draw input from the same looping
// Source and finish one block per iteration, so report() can turn iterations into audio time for
// either. The kit worker pulls its input through LoopReader, while the direct case asks the
// stretcher how much it wants and pushes that. The instance benchmarks take their host settings
// from BenchHost, which each declares first so that it outlives the objects created with it.
constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 512;
constexpr int32_t kChannels = 2;
constexpr size_t kSourceFrames = 1 << 20;
constexpr double kStretch = 0.8;

class BenchHost final : public TimeStretchHost {
public:
    int32_t blockSize() const noexcept VANTOR_NONBLOCKING override { return kBlock; }
    int32_t sampleRate() const noexcept VANTOR_NONBLOCKING override { return kRate; }
    bool renderingOffline() const noexcept VANTOR_NONBLOCKING override { return false; }
    base::core::DeadlineThreadPool* taskPool() const noexcept VANTOR_NONBLOCKING override { return nullptr; }
};

struct Source {
    std::vector<float> left, right;
    size_t position = 0;

    // Two steady sines at half scale, about 436 Hz on the left and 239 Hz on the right at 48 kHz,
    // computed up front so that signal generation stays out of the timed loops.
    Source() : left(kSourceFrames), right(kSourceFrames)
    {
        for (size_t i = 0; i < kSourceFrames; ++i) {
            left[i] = static_cast<float>(0.5 * std::sin(0.0571 * static_cast<double>(i)));
            right[i] = static_cast<float>(0.5 * std::sin(0.0313 * static_cast<double>(i)));
        }
    }
    // The next frames, wrapping around before the end.
    void next(size_t frames, const float*& l, const float*& r)
    {
        // The result must be one contiguous run, so a request that would cross the end restarts at
        // 0 and skips the tail: from position 1048000, 640 frames would end at 1048640, past
        // 1048576. A single request must not exceed kSourceFrames. The returned pointers refer to
        // this object's own vectors, so nothing is copied and they last only as long as it does.
        if (position + frames > kSourceFrames)
            position = 0;
        l = left.data() + position;
        r = right.data() + position;
        position += frames;
    }
};

class LoopReader final : public TimeStretchReader {
public:
    // The source loops, so a read cannot run dry and always reports success. The count must not be
    // negative, since it is converted to an unsigned size.
    bool read(int32_t frameCount, const float*& left, const float*& right) noexcept VANTOR_NONBLOCKING override
    {
        mSource.next(static_cast<size_t>(frameCount), left, right);
        return true;
    }
    int64_t& nextSliceBoundary(int64_t& result, int64_t, int64_t, int32_t) noexcept VANTOR_NONBLOCKING override
    {
        // Stores the marker in the caller's variable and returns a reference to that same
        // variable, so both ways of reading the answer agree that no slice boundary lies ahead.
        return result = kNoSliceBoundary;
    }
    void skip(int64_t frameCount) noexcept VANTOR_NONBLOCKING override
    {
        const float* unused[2];
        mSource.next(static_cast<size_t>(frameCount), unused[0], unused[1]);
    }

private:
    Source mSource;
};

// What each kit mode gives Rubber Band.
RubberBandStretcher::Options optionsOf(int32_t mode)
{
    // Without helper threads the stretcher works on the calling thread, so the measured time
    // covers all of its work.
    const auto realtime = RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionThreadingNever;
    switch (mode) {
    case 0: return realtime | RubberBandStretcher::OptionEngineFiner | RubberBandStretcher::OptionPitchHighConsistency;
    case 1: return realtime | RubberBandStretcher::OptionEngineFaster | RubberBandStretcher::OptionPitchHighQuality;
    case 2:
        return realtime | RubberBandStretcher::OptionEngineFaster | RubberBandStretcher::OptionPitchHighQuality |
               RubberBandStretcher::OptionWindowShort;
    default:
        // Mode 3 is mode 0 with the short window added, just as mode 2 is mode 1 with it. Any
        // other value also ends up here.
        return realtime | RubberBandStretcher::OptionEngineFiner | RubberBandStretcher::OptionPitchHighConsistency |
               RubberBandStretcher::OptionWindowShort;
    }
}

void report(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kBlock);
    // The value is seconds of audio summed over both channels, and kIsRate divides it by the
    // measured time. One block is 512 * 2 / 48000, about 0.0213 channel seconds; at 0.1 ms per
    // block the counter shows about 213.
    state.counters["rt_per_channel"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBlock * kChannels / kRate, benchmark::Counter::kIsRate);
}

// Baseline: Rubber Band fed what it asks for, at least a block's share of
// input at a time, until a block is there.
void BM_RubberBandDirect(benchmark::State& state)
{
    const auto mode = static_cast<int32_t>(state.range(0));
    RubberBandStretcher stretcher(kRate, kChannels, optionsOf(mode), kStretch, 1.0);
    stretcher.setMaxProcessSize(8192);
    Source source;
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[] = {left.data(), right.data()};
    for (auto _ : state) {
        // One process call may not yield a full block, above all at the start while the stretcher
        // fills its internal buffers, so feeding repeats until 512 frames are ready. Output beyond
        // that stays queued, and a later pass may need less input or none.
        while (stretcher.available() < kBlock) {
            // The floor is 512 / 0.8 = 640 input frames, the share one output block uses up. It
            // also guarantees progress when the stretcher asks for 0 frames, where feeding nothing
            // could keep this loop spinning.
            const size_t wanted = std::max<size_t>(stretcher.getSamplesRequired(), kBlock / kStretch);
            const float* inputs[2];
            source.next(wanted, inputs[0], inputs[1]);
            stretcher.process(inputs, wanted, false);
        }
        stretcher.retrieve(outputs, kBlock);
        benchmark::ClobberMemory();
    }
    report(state);
}
BENCHMARK(BM_RubberBandDirect)->DenseRange(0, 3);

void BM_KitWorker(benchmark::State& state)
{
    BenchHost host;
    base::core::SmartPtr<ElastiqueInstanceCache> cache(new ElastiqueInstanceCache(host));
    const auto mode = static_cast<int32_t>(state.range(0));
    ElastiqueTimeStretchEngine worker(mode, kChannels, kRate, kRate, 128);
    LoopReader reader;
    std::vector<float> ring(16384);
    StretchOutputWriter out{16384, 0, ring.data()};
    // The rate is fixed point with 32 fractional bits: 2^32 / 0.8 = 5368709120, which is 1.25 *
    // 2^32. It does not fit in 32 bits, hence the 64-bit type.
    const auto rate = static_cast<int64_t>(0x1p32 / kStretch);
    for (auto _ : state) {
        worker.process(reader, out, kBlock, rate, 1.0f, 0.0f, 0);
        benchmark::ClobberMemory();
    }
    report(state);
}
// The range includes both ends, so modes 0 to 3 run here under the same arguments as the direct
// baseline and pair up by number.
BENCHMARK(BM_KitWorker)->DenseRange(0, 3);

// ----------------------------------------------------------- instances

// Baseline: one 512-frame block of a settled pro instance.
void BM_OneProcess512(benchmark::State& state)
{
    BenchHost host;
    // create() hands over a raw pointer that this function has to give back through destroy()
    // after the loop.
    PooledElastiqueInstance* pooled = ElastiqueInstancePool::create(0, kChannels, host);
    CElastiqueProV3If& kit = *pooled->instance;
    Source source;
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[] = {left.data(), right.data()};
    const float pitch = 1.0f;
    // The stretch is set before asking for the input size, since the input needed for 512 output
    // frames depends on it. The count is asked for again on every block rather than assumed
    // constant.
    const auto block = [&] {
        kit.setStretchAndPitch(static_cast<float>(kStretch), &pitch, 0);
        const int32_t needed = kit.framesNeeded(kBlock);
        const float* inputs[2];
        source.next(static_cast<size_t>(needed), inputs[0], inputs[1]);
        kit.process(inputs, needed, outputs);
    };
    // Twenty untimed blocks, 10240 output frames or about 0.21 seconds, take the instance past its
    // start-up so that the loop times steady running.
    for (int32_t i = 0; i < 20; ++i)
        block();
    for (auto _ : state) {
        block();
        benchmark::ClobberMemory();
    }
    ElastiqueInstancePool::destroy(pooled);
}
BENCHMARK(BM_OneProcess512);

void BM_PooledAcquireRelease(benchmark::State& state)
{
    BenchHost host;
    ElastiqueInstancePool pool(0, host);
    pool.setTrackCount(1);
    for (auto _ : state) {
        PooledElastiqueInstance* pooled = pool.acquire(kChannels);
        benchmark::DoNotOptimize(pooled);
        // Returning the instance in the same pass keeps at most one in use, so demand on the pool
        // does not grow with the iteration count.
        pool.release(pooled);
    }
}
BENCHMARK(BM_PooledAcquireRelease);

void BM_CreateInstance(benchmark::State& state)
{
    BenchHost host;
    const auto mode = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        PooledElastiqueInstance* pooled = ElastiqueInstancePool::create(mode, kChannels, host);
        benchmark::DoNotOptimize(pooled);
        // Destruction belongs to the measured cost, and it also keeps instances from piling up
        // over the iterations.
        ElastiqueInstancePool::destroy(pooled);
    }
}
BENCHMARK(BM_CreateInstance)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
