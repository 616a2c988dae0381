// The onset finder's costs: the block-form filter bank (5 bands, 257 taps, a
// 65536-sample block) against plain FFTW doing the same transforms and against
// direct convolution; then the whole plug-in over 10 minutes of 44.1 kHz mono
// against the SDK's example percussion onset detector on the same signal,
// both loaded through the SDK's loader as a host would.
#include "engine/dsp/FirFilterBank.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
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
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * samplesPerIteration / kRate,
                                                      benchmark::Counter::kIsRate);
}

std::vector<std::vector<float>> bandBuffers()
{
    return std::vector<std::vector<float>>(kBands, std::vector<float>(kBlock));
}

void BM_BlockFilterBank(benchmark::State& state)
{
    engine::FirFilterBank bank;
    bank.designBands(kBands, 1, kTaps, 0, kCrossovers, static_cast<float>(kRate));
    const auto x = signal(2 * kBlock);
    auto bands = bandBuffers();
    float* out[kBands];
    for (int b = 0; b < kBands; ++b)
        out[b] = bands[static_cast<size_t>(b)].data();
    for (auto _ : state) {
        bank.process(x.data() + kBlock, out, x.data(), nullptr, kBlock);
        benchmark::ClobberMemory();
    }
    reportRealTime(state, kBlock);
}

// The same segments written directly against FFTW: gather, one forward
// transform, per band a spectrum product and an inverse transform, copy out.
void BM_BlockRawFftw(benchmark::State& state)
{
    auto* in = static_cast<float*>(fftwf_malloc(sizeof(float) * kN));
    auto* out = static_cast<float*>(fftwf_malloc(sizeof(float) * kN));
    auto* spectrum = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (kN / 2 + 1)));
    auto* product = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (kN / 2 + 1)));
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(kN, in, spectrum, FFTW_MEASURE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(kN, product, out, FFTW_MEASURE);
    std::vector<fftwf_complex*> kernels;
    for (int b = 0; b < kBands; ++b) {
        auto* k = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (kN / 2 + 1)));
        for (int i = 0; i <= kN / 2; ++i) {
            k[i][0] = 1.0f / static_cast<float>(b + i + 1);
            k[i][1] = 0.5f / static_cast<float>(b + i + 1);
        }
        kernels.push_back(k);
    }
    const auto x = signal(2 * kBlock);
    auto bands = bandBuffers();
    for (auto _ : state) {
        for (int n0 = 0; n0 < kBlock; n0 += kValid) {
            const int count = std::min(kValid, kBlock - n0);
            const int first = n0 - (kTaps - 1);
            const int avail = std::min(kN, 2 * kBlock - (kBlock + first));
            std::memcpy(in, x.data() + kBlock + first, sizeof(float) * static_cast<size_t>(avail));
            std::memset(in + avail, 0, sizeof(float) * static_cast<size_t>(kN - avail));
            fftwf_execute(forward);
            for (int b = 0; b < kBands; ++b) {
                const fftwf_complex* k = kernels[static_cast<size_t>(b)];
                for (int i = 0; i <= kN / 2; ++i) {
                    product[i][0] = (k[i][0] * spectrum[i][0] - k[i][1] * spectrum[i][1]) * (1.0f / kN);
                    product[i][1] = (k[i][0] * spectrum[i][1] + k[i][1] * spectrum[i][0]) * (1.0f / kN);
                }
                fftwf_execute(inverse);
                std::memcpy(bands[static_cast<size_t>(b)].data() + n0, out + (kTaps - 1),
                            sizeof(float) * static_cast<size_t>(count));
            }
        }
        benchmark::ClobberMemory();
    }
    reportRealTime(state, kBlock);
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    for (auto* k : kernels)
        fftwf_free(k);
    fftwf_free(in);
    fftwf_free(out);
    fftwf_free(spectrum);
    fftwf_free(product);
}

// The same outputs by direct convolution: 5 x 65536 outputs of 257 taps.
void BM_BlockDirectConvolution(benchmark::State& state)
{
    std::vector<std::vector<float>> kernels(kBands, std::vector<float>(kTaps));
    for (int b = 0; b < kBands; ++b)
        for (int j = 0; j < kTaps; ++j)
            kernels[static_cast<size_t>(b)][static_cast<size_t>(j)] = 1.0f / static_cast<float>(b + j + 1);
    const auto x = signal(2 * kBlock);
    std::vector<float> reversed(x.rbegin(), x.rend()); // each output becomes a forward dot product
    auto bands = bandBuffers();
    for (auto _ : state) {
        for (int b = 0; b < kBands; ++b) {
            const float* h = kernels[static_cast<size_t>(b)].data();
            float* y = bands[static_cast<size_t>(b)].data();
            for (int n = 0; n < kBlock; ++n) {
                // output n reads x[kBlock + n - i], i.e. reversed[kBlock - 1 - n + i]
                const float* r = reversed.data() + (kBlock - 1 - n);
                float acc[8] = {};
                int i = 0;
                for (; i + 8 <= kTaps; i += 8)
                    for (int l = 0; l < 8; ++l)
                        acc[l] += h[i + l] * r[i + l];
                float sum = 0.0f;
                for (; i < kTaps; ++i)
                    sum += h[i] * r[i];
                for (float a : acc)
                    sum += a;
                y[n] = sum;
            }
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
        std::unique_ptr<Vamp::Plugin> plugin(loader->loadPlugin(loader->composePluginKey(library, identifier),
                                                                static_cast<float>(kRate), PluginLoader::ADAPT_ALL_SAFE));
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
            for (const auto& [output, list] : plugin->process(channels, Vamp::RealTime::frame2RealTime(
                                                                             static_cast<long>(p), 44100)))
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
