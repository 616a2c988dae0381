// The onset finder's costs: the block-form filter bank (5 bands, 257 taps, a
// 65536-sample block) against plain FFTW doing the same transforms and against
// direct convolution; then the whole plug-in over 10 minutes of 44.1 kHz mono
// against the SDK's example percussion onset detector on the same signal,
// both loaded through the SDK's loader as a host would.
#include "FilterBankBaselines.h"
#include "engine/dsp/FirFilterBank.h"

#include <benchmark/benchmark.h>
#include <vamp-hostsdk/PluginLoader.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kBands = 5;
constexpr int kTaps = 257;
constexpr int kN = 8192;
constexpr int kValid = kN - kTaps + 1; // 7936
constexpr int kBlock = 65536;
constexpr double kRate = 44100.0;
const float kCrossovers[] = {200.0f, 800.0f, 2000.0f, 5000.0f};

std::vector<float> signal(size_t n)
{
    std::vector<float> x(n);
    uint32_t s = 1;
    for (size_t i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        const float burst = (i % 22050) < 2000 ? std::exp(-static_cast<float>(i % 22050) / 400.0f) : 0.0f;
        x[i] = burst * (static_cast<float>(s >> 8) * 0x1p-23f - 1.0f) + 0.01f * std::sin(0.03f * static_cast<float>(i));
    }
    return x;
}

void reportRealTime(benchmark::State& state, double samplesPerIteration)
{
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * samplesPerIteration / kRate, benchmark::Counter::kIsRate);
}

// One block of every band, and the pointers the bank writes through.
struct BandBuffers {
    std::vector<std::vector<float>> bands = std::vector<std::vector<float>>(kBands, std::vector<float>(kBlock));
    float* out[kBands];
    BandBuffers()
    {
        for (int b = 0; b < kBands; ++b)
            out[b] = bands[static_cast<size_t>(b)].data();
    }
};

void BM_BlockFilterBank(benchmark::State& state)
{
    engine::FirFilterBank bank;
    bank.designBands(kBands, 1, kTaps, 0, kCrossovers, static_cast<float>(kRate));
    const auto x = signal(2 * kBlock);
    BandBuffers bands;
    for (auto _ : state) {
        bank.process(x.data() + kBlock, bands.out, x.data(), nullptr, kBlock);
        benchmark::ClobberMemory();
    }
    reportRealTime(state, kBlock);
}

// The same segments written directly against FFTW: gather, one forward
// transform, per band a spectrum product and an inverse transform, copy out.
void BM_BlockRawFftw(benchmark::State& state)
{
    bench::RawFftwBank raw(kN, kBands);
    const auto x = signal(2 * kBlock);
    BandBuffers bands;
    for (auto _ : state) {
        for (int n0 = 0; n0 < kBlock; n0 += kValid) {
            const int count = std::min(kValid, kBlock - n0);
            const int first = kBlock + n0 - (kTaps - 1); // in x: the older block, then the block
            const int avail = std::min(kN, 2 * kBlock - first);
            std::memcpy(raw.input(), x.data() + first, sizeof(float) * static_cast<size_t>(avail));
            std::memset(raw.input() + avail, 0, sizeof(float) * static_cast<size_t>(kN - avail));
            raw.run(bands.out, static_cast<size_t>(n0), kTaps - 1, count);
        }
        benchmark::ClobberMemory();
    }
    reportRealTime(state, kBlock);
}

// The same outputs by direct convolution: 5 x 65536 outputs of 257 taps.
void BM_BlockDirectConvolution(benchmark::State& state)
{
    const auto kernels = bench::syntheticKernels(kBands, kTaps);
    const auto x = signal(2 * kBlock);
    std::vector<float> reversed(x.rbegin(), x.rend()); // each output becomes a forward dot product
    BandBuffers bands;
    for (auto _ : state) {
        for (int b = 0; b < kBands; ++b) {
            const float* h = kernels[static_cast<size_t>(b)].data();
            float* y = bands.out[b];
            // output n reads x[kBlock + n - i], i.e. reversed[kBlock - 1 - n + i]
            for (int n = 0; n < kBlock; ++n)
                y[n] = bench::dotProduct(h, reversed.data() + (kBlock - 1 - n), kTaps);
        }
        benchmark::ClobberMemory();
    }
    reportRealTime(state, kBlock);
}

// --- whole plug-ins over 10 minutes ------------------------------------------------

const std::vector<float>& tenMinutes()
{
    static const std::vector<float> x = signal(static_cast<size_t>(600 * kRate));
    return x;
}

// Runs the plug-in over the signal with its preferred block and step sizes,
// blocks one step apart as Vamp hosts give them.
void runPlugin(benchmark::State& state, const char* library, const char* identifier)
{
    using Vamp::HostExt::PluginLoader;
    PluginLoader* loader = PluginLoader::getInstance();
    const auto& x = tenMinutes();
    size_t onsets = 0;
    for (auto _ : state) {
        std::unique_ptr<Vamp::Plugin> plugin(loader->loadPlugin(
            loader->composePluginKey(library, identifier), static_cast<float>(kRate), PluginLoader::ADAPT_ALL_SAFE));
        if (!plugin) {
            state.SkipWithError("plug-in not found (VAMP_PATH)");
            return;
        }
        size_t block = plugin->getPreferredBlockSize();
        if (block == 0)
            block = 1024;
        size_t step = plugin->getPreferredStepSize();
        if (step == 0)
            step = plugin->getInputDomain() == Vamp::Plugin::FrequencyDomain ? block / 2 : block;
        if (!plugin->initialise(1, step, block)) {
            state.SkipWithError("initialise failed");
            return;
        }
        std::vector<float> buffer(block);
        const float* channels[] = {buffer.data()};
        for (size_t p = 0; p < x.size(); p += step) {
            const size_t n = std::min(block, x.size() - p);
            std::copy(x.begin() + static_cast<ptrdiff_t>(p), x.begin() + static_cast<ptrdiff_t>(p + n), buffer.begin());
            std::fill(buffer.begin() + static_cast<ptrdiff_t>(n), buffer.end(), 0.0f);
            for (const auto& [output, list] :
                 plugin->process(channels, Vamp::RealTime::frame2RealTime(static_cast<long>(p), 44100)))
                onsets += output == 0 ? list.size() : 0;
        }
        onsets += plugin->getRemainingFeatures()[0].size();
    }
    state.counters["features"] = static_cast<double>(onsets) / static_cast<double>(state.iterations());
    reportRealTime(state, static_cast<double>(x.size()));
}

void BM_OnsetFinderTenMinutes(benchmark::State& state) { runPlugin(state, "onset-finder", "OnsetFinder"); }
void BM_PercussionOnsetsTenMinutes(benchmark::State& state)
{
    runPlugin(state, "vamp-example-plugins", "percussiononsets");
}

BENCHMARK(BM_BlockFilterBank)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockRawFftw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockDirectConvolution)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnsetFinderTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PercussionOnsetsTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // The plug-ins of this build first, then the system's.
    setenv("VAMP_PATH", VANTOR_BENCH_VAMP_PATH, 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
