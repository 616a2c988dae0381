// The sinc readers against a plain dot product of the same taps over the
// same data: the small-table reader (16 taps from a row plus its slopes,
// over a power-of-two ring) and the stream readers (16 or 64 taps over the
// 128-frame cache, refilled from a stream in memory).
#include "engine/dsp/SincTables.h"
#include "engine/dsp/StreamSinc.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t kRing = 4096;
constexpr int64_t kStreamFrames = 1 << 20;

void buildTables()
{
    engine::createSincInterpolationTable();
    engine::createSharedSincTables();
}

std::vector<float> signal(size_t n)
{
    std::vector<float> s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    return s;
}

// A stream in memory with the reading protocol's reader count.
struct MemoryStream {
    void beginRead() noexcept
    {
        int32_t readers = count.load(std::memory_order_relaxed);
        while (readers == -1000 || !count.compare_exchange_weak(readers, readers + 1, std::memory_order_acquire))
            readers = count.load(std::memory_order_relaxed);
    }
    void endRead() noexcept { count.fetch_sub(1, std::memory_order_release); }
    void copyFrames(float* destination, uint32_t, int64_t position) noexcept
    {
        for (int32_t i = 0; i < engine::kStreamSincCacheFrames; ++i)
            destination[i] = frames[static_cast<size_t>((position + i) & (kStreamFrames - 1))];
    }
    std::vector<float> frames = signal(kStreamFrames);
    std::atomic<int32_t> count{0};
};

void BM_SmallSincMono(benchmark::State& state)
{
    buildTables();
    const std::vector<float> ring = signal(kRing);
    uint32_t start = 0;
    uint32_t phase = 0;
    float sum = 0.0f;
    for (auto _ : state) {
        float out;
        engine::readSincInterpolatedMono(&out, phase, ring.data(), start, kRing);
        sum += out;
        phase += 0x2F3A1B40u;
        start = (start + 1) & (kRing - 1);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SmallSincMono);

// Baseline: the same 16 taps (row 0) over the same ring, one plain sum.
void BM_SmallPlainDot(benchmark::State& state)
{
    buildTables();
    const std::vector<float> ring = signal(kRing);
    const float* taps = engine::sincInterpolationTable();
    uint32_t start = 0;
    float sum = 0.0f;
    for (auto _ : state) {
        float out = 0.0f;
        for (uint32_t i = 0; i < 16; ++i)
            out += taps[i] * ring[(start + i) & (kRing - 1)];
        benchmark::DoNotOptimize(out);
        sum += out;
        start = (start + 1) & (kRing - 1);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SmallPlainDot);

// range(0): the rate in sixteenths (16: 1.0, 16 taps; 19: 1.1875, 64 taps).
void BM_StreamSincMono(benchmark::State& state)
{
    buildTables();
    MemoryStream stream;
    engine::StreamSincCache<1> cache;
    const uint64_t rate = (uint64_t{1} << 28) * static_cast<uint64_t>(state.range(0));
    int64_t position = int64_t{64} << 32;
    float sum = 0.0f;
    for (auto _ : state) {
        sum += engine::readStreamSincMono(stream, position, rate, cache);
        position += static_cast<int64_t>(rate);
        if ((position >> 32) > kStreamFrames - 256)
            position = int64_t{64} << 32;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StreamSincMono)->Arg(16)->Arg(19);

// Baseline: the set's taps of one row over the stream's frames, read in
// place (no cache, no set choice), one plain sum.
void BM_StreamPlainDot(benchmark::State& state)
{
    buildTables();
    MemoryStream stream;
    const uint64_t rate = (uint64_t{1} << 28) * static_cast<uint64_t>(state.range(0));
    const int32_t h = engine::sharedSincSet(rate);
    const int32_t taps = engine::sharedSincTaps(h);
    const float* row = engine::sharedSincTables() + static_cast<size_t>(h) * engine::kSharedSincSetFloats;
    int64_t position = int64_t{64} << 32;
    float sum = 0.0f;
    for (auto _ : state) {
        const float* frames = stream.frames.data() + (position >> 32) - (taps / 2 - 1);
        float out = 0.0f;
        for (int32_t j = 0; j < taps; ++j)
            out += row[j] * frames[j];
        benchmark::DoNotOptimize(out);
        sum += out;
        position += static_cast<int64_t>(rate);
        if ((position >> 32) > kStreamFrames - 256)
            position = int64_t{64} << 32;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StreamPlainDot)->Arg(16)->Arg(19);

} // namespace

BENCHMARK_MAIN();
