// The dummy device's pacing and the engine's block path, each against the
// plain thing it is built from.
//
// Pacing: the "4X Real-Time" device (48 kHz, 480 frames: a 2.5 ms period)
// drives an engine whose root records when each block started; lateness is
// start minus deadline (first block's time + (k + 1) periods). In the same
// iteration a bare thread sleeps with clock_nanosleep to deadlines of the
// same period. Both report percentiles in microseconds and their ratio.
//
// Block path: processBlock of one 256-frame host buffer with an empty root
// (state word, floating-point mode, root begin, time stamps, releases)
// against invoking the same root's callback directly.
#include "engine/io/audio/Engine.h"
#include "engine/io/audio/dummy/DummyAudioHostApiIoDevice.h"
#include "engine/io/audio/tests/EngineFakes.h"

#include "engine/graph/Processable.h"

#include "bench/BenchEngine.h"
#include "bench/LatencyPercentiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

namespace {

constexpr int kBlocks = 200;
constexpr int64_t kPeriod = 2'500'000;

using audiotest::monotonicNanos;

class StampingRoot final : public audiotest::PlainRoot<StampingRoot> {
public:
    StampingRoot() : mStarts(kBlocks + 1) {}
    void process(engine::BlockTimeInfo*) noexcept
    {
        const int index = mCount.load(std::memory_order_relaxed);
        if (mStamping && index <= kBlocks)
            mStarts[static_cast<size_t>(index)] = monotonicNanos();
        mCount.store(index + 1, std::memory_order_release);
    }
    void reset() { mCount.store(0); }
    int count() const { return mCount.load(std::memory_order_acquire); }
    bool mStamping = true;
    std::vector<int64_t> mStarts;

private:
    std::atomic<int> mCount{0};
};

using bench::BenchEngine;
using bench::Percentiles;
using bench::percentiles;

std::vector<int64_t> sleepBatch()
{
    std::vector<int64_t> lateness;
    std::thread sleeper([&] {
        const int64_t start = monotonicNanos();
        int64_t deadline = start;
        for (int k = 1; k <= kBlocks; ++k) {
            deadline += kPeriod;
            timespec until{static_cast<time_t>(deadline / 1'000'000'000), static_cast<long>(deadline % 1'000'000'000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {}
            lateness.push_back(monotonicNanos() - deadline);
        }
    });
    sleeper.join();
    return lateness;
}

void BM_DummyPacingAgainstNanosleep(benchmark::State& state)
{
    using zrv::preferences::DummyAudioHostApiIoDevice;
    base::core::SmartPtr<DummyAudioHostApiIoDevice> device(new DummyAudioHostApiIoDevice(48000, 480));
    device->setSpeed(4.0);
    BenchEngine engine(device.get());
    auto* root = new StampingRoot();
    engine.setRootNode(root);
    root->refreshProcessCallback();
    engine.open();
    engine.setState(engine::kEngineRunning);
    device->open();
    std::vector<int64_t> paced, slept;
    for (auto _ : state) {
        root->reset();
        device->attachEngine(&engine);
        device->start();
        while (root->count() <= kBlocks)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        device->stop();
        const int64_t first = root->mStarts[0];
        for (int k = 1; k <= kBlocks; ++k)
            paced.push_back(root->mStarts[static_cast<size_t>(k)] - (first + (k + 1) * kPeriod));
        const auto s = sleepBatch();
        slept.insert(slept.end(), s.begin(), s.end());
    }
    device->close();
    const Percentiles d = percentiles(paced);
    const Percentiles s = percentiles(slept);
    state.counters["dummy_p50_us"] = d.p50;
    state.counters["dummy_p99_us"] = d.p99;
    state.counters["dummy_max_us"] = d.max;
    state.counters["sleep_p50_us"] = s.p50;
    state.counters["sleep_p99_us"] = s.p99;
    state.counters["sleep_max_us"] = s.max;
    state.counters["p50_ratio"] = s.p50 != 0 ? d.p50 / s.p50 : 0;
    state.counters["p99_ratio"] = s.p99 != 0 ? d.p99 / s.p99 : 0;
}
BENCHMARK(BM_DummyPacingAgainstNanosleep)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// One fixture for both sides of the block path.
struct BlockPath {
    BlockPath() : device(new zrv::preferences::DummyAudioHostApiIoDevice(48000, 256)), engine(device.get())
    {
        root = new StampingRoot();
        root->mStamping = false;
        engine.setRootNode(root);
        root->refreshProcessCallback();
        engine.open();
        engine.setState(engine::kEngineRunning);
    }
    base::core::SmartPtr<zrv::preferences::DummyAudioHostApiIoDevice> device;
    BenchEngine engine;
    StampingRoot* root;
};

void BM_ProcessBlockEmptyRoot(benchmark::State& state)
{
    BlockPath path;
    for (auto _ : state) {
        path.engine.processBlock(256, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProcessBlockEmptyRoot);

void BM_DirectRootCallback(benchmark::State& state)
{
    BlockPath path;
    engine::BlockTimeInfo& time = path.engine.timeInfo();
    for (auto _ : state) {
        engine::ProcessCallback::invoke(path.root->processCallback(), &time);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectRootCallback);

} // namespace

BENCHMARK_MAIN();
