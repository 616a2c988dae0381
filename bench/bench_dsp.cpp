// Signal primitives: arithmetic kernels against memcpy of the same bytes
// (interleaved with it),
// vector maths against the C library's scalar functions (with the largest
// error seen, in ULP), and the 24-band filter bank against plain FFTW doing
// the same transforms and against direct convolution.
#include "FilterBankBaselines.h"
#include "bench/Interleaved.h"
#include "engine/dsp/AudioBuffer.h"
#include "engine/dsp/FirFilterBank.h"
#include "platform/signal/VectorMath.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using engine::AudioBuffer;
using engine::AudioBufferPtr;

AudioBufferPtr filled(int32_t frames, int32_t channels, float scale)
{
    AudioBufferPtr b = AudioBuffer::create(frames, channels);
    const size_t n = static_cast<size_t>(frames) * static_cast<size_t>(channels);
    for (size_t i = 0; i < n; ++i)
        b->samples()[i] = scale * static_cast<float>(i % 97) / 97.0f;
    b->mode = channels;
    return b;
}

// --- arithmetic kernels (stereo; range(0) frames) ----------------------------------
// Each kernel against memcpy of its result's floats (the bandwidth bound of a
// loop that reads and writes that much: half the bytes a three-stream kernel
// moves), the two interleaved in one timed loop (bench/Interleaved.h), so
// that of_baseline is taken on the same machine state. A timed run repeats
// a block-sized call until it moves about 1 MiB, so that the clock's cost
// stays out of it. items/s counts our result floats; bytes/s every byte our
// kernel reads and writes.

template <typename Kernel>
void againstMemcpy(benchmark::State& state, Kernel kernel, int64_t bytesPerFrame)
{
    const auto frames = static_cast<int32_t>(state.range(0));
    auto from = filled(frames, 2, 1.0f);
    auto to = filled(frames, 2, 0.0f);
    const size_t bytes = static_cast<size_t>(frames) * 2 * sizeof(float);
    const int repeats = std::max(1, static_cast<int>((size_t{1} << 20) / bytes));
    auto ours = bench::side(
        [&] {
            for (int r = 0; r < repeats; ++r) {
                kernel(frames);
                benchmark::ClobberMemory();
            }
        },
        [] {});
    auto baseline = bench::side(
        [&] {
            for (int r = 0; r < repeats; ++r) {
                std::memcpy(to->samples(), from->samples(), bytes);
                benchmark::DoNotOptimize(to->samples());
                benchmark::ClobberMemory();
            }
        },
        [] {});
    bench::runAgainst(state, ours, baseline, int64_t(frames) * 2 * repeats, bytesPerFrame * frames * repeats);
}

void BM_SetSumAgainstMemcpy(benchmark::State& state)
{
    const auto frames = static_cast<int32_t>(state.range(0));
    auto a = filled(frames, 2, 1.0f);
    auto b = filled(frames, 2, 0.5f);
    auto dst = filled(frames, 2, 0.0f);
    againstMemcpy(
        state,
        [&](int32_t n) {
            AudioBuffer::setSum(*dst, *a, *b, n);
            benchmark::DoNotOptimize(dst->samples());
        },
        2 * 4 * 3);
}

void BM_MultiplyAddAgainstMemcpy(benchmark::State& state)
{
    const auto frames = static_cast<int32_t>(state.range(0));
    auto a = filled(frames, 2, 1.0f);
    auto b = filled(frames, 2, 1e-3f);
    auto dst = filled(frames, 2, 0.0f);
    againstMemcpy(
        state,
        [&](int32_t n) {
            AudioBuffer::multiplyAdd(*dst, *a, *b, n);
            benchmark::DoNotOptimize(dst->samples());
        },
        2 * 4 * 4);
}

void BM_CrossfadeCubicAgainstMemcpy(benchmark::State& state)
{
    const auto frames = static_cast<int32_t>(state.range(0));
    auto src = filled(frames, 2, 1.0f);
    auto control = filled(frames, 1, 1.0f);
    auto dst = filled(frames, 2, 0.5f);
    againstMemcpy(
        state,
        [&](int32_t n) {
            AudioBuffer::crossfadeCubic(*dst, *src, *control, n);
            benchmark::DoNotOptimize(dst->samples());
        },
        2 * 4 * 3 + 4);
}

// One engine block (in cache) and 2^22 frames (32 MB a buffer, out of cache).
BENCHMARK(BM_SetSumAgainstMemcpy)->Arg(1024)->Arg(1 << 22)->UseManualTime();
BENCHMARK(BM_MultiplyAddAgainstMemcpy)->Arg(1024)->Arg(1 << 22)->UseManualTime();
BENCHMARK(BM_CrossfadeCubicAgainstMemcpy)->Arg(1024)->Arg(1 << 22)->UseManualTime();

// --- vector maths --------------------------------------------------------------------------

using VectorFn = void (*)(const float*, float*, int32_t) noexcept;

struct MathCase {
    const char* name;
    VectorFn vector;
    float (*scalar)(float);
    float low;
    float high;
    bool logSpaced;
};

const MathCase kMath[] = {
    {"exp", platform::signal::vectorExp, [](float x) { return std::exp(x); }, -87.0f, 88.0f, false},
    {"ln", platform::signal::vectorLn, [](float x) { return std::log(x); }, 1e-30f, 1e30f, true},
    {"log10", platform::signal::vectorLog10, [](float x) { return std::log10(x); }, 1e-30f, 1e30f, true},
    {"sin", platform::signal::vectorSin, [](float x) { return std::sin(x); }, -100.0f, 100.0f, false},
    {"tanh", platform::signal::vectorTanh, [](float x) { return std::tanh(x); }, -10.0f, 10.0f, false},
    // The filters' range (pi f / rate below the Nyquist frequency) and several periods.
    {"tan", platform::signal::vectorTan, [](float x) { return std::tan(x); }, 0.0f, 1.55f, false},
    {"tan of several periods", platform::signal::vectorTan, [](float x) { return std::tan(x); }, -100.0f, 100.0f,
     false},
};

std::vector<float> inputs(const MathCase& m, size_t n)
{
    std::vector<float> x(n);
    const double lo = m.low;
    const double hi = m.high;
    for (size_t i = 0; i < n; ++i) {
        const double t = (static_cast<double>(i) + 0.5) / static_cast<double>(n);
        x[i] = m.logSpaced ? static_cast<float>(std::exp(std::log(lo) + t * (std::log(hi) - std::log(lo))))
                           : static_cast<float>(lo + t * (hi - lo));
    }
    return x;
}

int64_t ulps(float a, float b)
{
    if (std::isnan(a) && std::isnan(b))
        return 0;
    auto ordered = [](float f) {
        const int32_t i = std::bit_cast<int32_t>(f);
        return i < 0 ? int64_t(INT32_MIN) - i : int64_t(i);
    };
    const int64_t d = ordered(a) - ordered(b);
    return d < 0 ? -d : d;
}

void BM_VectorMath(benchmark::State& state)
{
    const MathCase& m = kMath[state.range(0)];
    // Accuracy over 2^22 points of the function's range.
    {
        const auto x = inputs(m, size_t(1) << 22);
        std::vector<float> y(x.size());
        m.vector(x.data(), y.data(), static_cast<int32_t>(x.size()));
        int64_t worst = 0;
        for (size_t i = 0; i < x.size(); ++i)
            worst = std::max(worst, ulps(y[i], m.scalar(x[i])));
        state.counters["max_ulp_vs_libm"] = static_cast<double>(worst);
    }
    state.SetLabel(m.name);
    const auto x = inputs(m, 4096);
    std::vector<float> y(x.size());
    for (auto _ : state) {
        m.vector(x.data(), y.data(), 4096);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}

void BM_LibmScalar(benchmark::State& state)
{
    const MathCase& m = kMath[state.range(0)];
    state.SetLabel(m.name);
    const auto x = inputs(m, 4096);
    std::vector<float> y(x.size());
    for (auto _ : state) {
        for (size_t i = 0; i < x.size(); ++i)
            y[i] = m.scalar(x[i]);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}

// 0 exp, 1 ln, 2 log10, 3 sin, 4 tanh, 5 and 6 tan (the label names the case)
BENCHMARK(BM_VectorMath)->DenseRange(0, 6);
BENCHMARK(BM_LibmScalar)->DenseRange(0, 6);

// --- the filter bank: 24 bands, 4097 taps, one 4096-sample hop per call --------------------

constexpr int kBands = 24;
constexpr int kTaps = 4097;
constexpr int kN = 8192;
constexpr int kHop = kN - kTaps + 1; // 4096
constexpr double kRate = 48000.0;
const float kCrossovers[] = {100,  200,  300,  400,  510,  630,  770,  920,  1080, 1270, 1480, 1720,
                             2000, 2320, 2700, 3150, 3700, 4400, 5300, 6400, 7700, 9500, 12000};

void reportRealTime(benchmark::State& state)
{
    // Audio seconds produced per second of processing.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kHop / kRate, benchmark::Counter::kIsRate);
}

std::vector<float> hopInput()
{
    std::vector<float> x(kN);
    for (int i = 0; i < kN; ++i)
        x[static_cast<size_t>(i)] = std::sin(0.01f * static_cast<float>(i)) * 0.5f;
    return x;
}

void BM_FirFilterBank(benchmark::State& state)
{
    engine::FirFilterBank bank;
    bank.designBands(kBands, 1, kTaps, 2048, kCrossovers, static_cast<float>(kRate));
    const auto x = hopInput();
    std::vector<std::vector<float>> rings(kBands, std::vector<float>(65536));
    std::vector<float*> out;
    for (auto& r : rings)
        out.push_back(r.data());
    uint16_t index = 0;
    for (auto _ : state) {
        bank.process(x.data(), out.data(), index);
        index = static_cast<uint16_t>(index + kHop);
        benchmark::ClobberMemory();
    }
    reportRealTime(state);
}

// One forward transform, then per band a spectrum product and an inverse
// transform, written directly against FFTW with the same sizes.
void BM_RawFftw(benchmark::State& state)
{
    bench::RawFftwBank raw(kN, kBands);
    const auto x = hopInput();
    std::memcpy(raw.input(), x.data(), sizeof(float) * kN);
    std::vector<std::vector<float>> rings(kBands, std::vector<float>(65536));
    std::vector<float*> out;
    for (auto& r : rings)
        out.push_back(r.data());
    uint16_t index = 0;
    for (auto _ : state) {
        raw.run(out.data(), index, kTaps - 1, kHop);
        index = static_cast<uint16_t>(index + kHop);
        benchmark::ClobberMemory();
    }
    reportRealTime(state);
}

// The same outputs by direct convolution: 24 x 4096 outputs of 4097 taps.
void BM_DirectConvolution(benchmark::State& state)
{
    const auto kernels = bench::syntheticKernels(kBands, kTaps);
    // Reversed input, so each output is a forward dot product.
    const auto x = hopInput();
    std::vector<float> reversed(x.rbegin(), x.rend());
    std::vector<std::vector<float>> rings(kBands, std::vector<float>(65536));
    for (auto _ : state) {
        for (int b = 0; b < kBands; ++b) {
            const float* h = kernels[static_cast<size_t>(b)].data();
            float* ring = rings[static_cast<size_t>(b)].data();
            // output n reads x[n + kTaps - 1 - i] for tap i, i.e. reversed[kN - kTaps - n + i]
            for (int n = 0; n < kHop; ++n)
                ring[n] = bench::dotProduct(h, reversed.data() + (kN - kTaps - n), kTaps);
        }
        benchmark::ClobberMemory();
    }
    reportRealTime(state);
}

BENCHMARK(BM_FirFilterBank)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawFftw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectConvolution)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
