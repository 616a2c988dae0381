// The time-domain stretch workers, the MK2 subband worker and the TARSOLA
// stretcher (full band and four bands) against the plain 16-tap
// interpolated copy of the same source (the buffering reader's interpolate
// at rate 1, both channels, written through the same writer) and the raw
// worker, 1024-frame blocks at 48 kHz from a stereo source in memory.
// rt_per_channel is how many channels of the worker would run in real time
// on one core.
//
// The MK2 analysis: its 24-band filter bank alone (one ring-form pass per
// channel and 4096 frames) against the same FFTW transforms called directly
// (one forward and 24 inverse 8192-point real transforms with the spectrum
// products), per 4096 frames of a stereo source.
#include "engine/dsp/FadeInTable.h"
#include "engine/dsp/FirFilterBank.h"
#include "engine/dsp/SincTables.h"
#include "engine/media/timestretch/BufferingTimeStretchReader.h"
#include "engine/media/timestretch/SubbandStretch.h"
#include "engine/media/timestretch/Tarsola.h"
#include "engine/media/timestretch/TimeDomainStretchWorkers.h"

#include <fftw3.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace zrv::core;

// Times blocks of 1024 output frames pulled from an endless in-memory source and written to a
// ring. For the stretch workers, runWorker owns the source and the writer and calls process
// repeatedly, so position and worker state carry over between iterations. Tables, workers and
// plans are made before the timed loop. The analysis pair at the end bypasses source and writer,
// feeds one fixed input buffer to the filter bank or to FFTW, and reports per 4096 frames instead
// of per block.
constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 1024;
constexpr int32_t kChannels = 2;
// 1048576 frames, about 21.8 seconds at 48 kHz.
constexpr size_t kSourceFrames = 1 << 20;

// A looping stereo source in memory: two sines.
class LoopSource final : public TimeStretchReader {
public:
    // The channels get different tones, about 436 Hz on the left and 239 Hz on the right at 48
    // kHz, so their contents are not identical.
    LoopSource() : mLeft(kSourceFrames), mRight(kSourceFrames)
    {
        for (size_t i = 0; i < kSourceFrames; ++i) {
            mLeft[i] = static_cast<float>(0.5 * std::sin(0.0571 * static_cast<double>(i)));
            mRight[i] = static_cast<float>(0.5 * std::sin(0.0313 * static_cast<double>(i)));
        }
    }
    // Returns pointers into the stored channels without copying. A request must be contiguous, so
    // one that would cross the end restarts at frame 0 and drops the tail: at position 1048000 a
    // read of 1024 skips the last 576 frames. A single request may not exceed kSourceFrames.
    bool read(int32_t frameCount, const float*& left, const float*& right) noexcept VANTOR_NONBLOCKING override
    {
        if (mPosition + static_cast<size_t>(frameCount) > kSourceFrames)
            mPosition = 0;
        left = mLeft.data() + mPosition;
        right = mRight.data() + mPosition;
        mPosition += static_cast<size_t>(frameCount);
        return true;
    }
    // Positions carry the whole frame in the upper 32 bits and the fraction in the lower 32. The
    // result lies strictly after the given position: from frame 5999 it is 6000, from frame 6000
    // it is 12000. It is written to the caller's variable, which is also returned.
    int64_t& nextSliceBoundary(int64_t& result, int64_t, int64_t after, int32_t) noexcept VANTOR_NONBLOCKING override
    {
        // An onset every 6000 source frames.
        result = (((after >> 32) / 6000 + 1) * 6000) << 32;
        return result;
    }
    // A negative count works too, because the unsigned sum wraps and kSourceFrames is a power of
    // two: from position 10, skipping -20 gives 1048566. Another source length would break that.
    void skip(int64_t frameCount) noexcept VANTOR_NONBLOCKING override
    {
        mPosition = (mPosition + static_cast<size_t>(frameCount)) % kSourceFrames;
    }

private:
    std::vector<float> mLeft, mRight;
    size_t mPosition = 0;
};

// The output writer holds a raw pointer into ring, so ring must be declared first and keep its
// size. A copied Writer would still point at the original's storage.
struct Writer {
    std::vector<float> ring = std::vector<float>(16384, 0.0f);
    StretchOutputWriter out{16384, 0, ring.data(), 1, 0, 1, 0, 0, 0, 0};
};

// The counter is audio time per channel divided by elapsed time. A block is worth 1024 * 2 / 48000
// = 0.0427 channel-seconds, so a block taking 0.1 ms reports about 427.
void report(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["rt_per_channel"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBlock * kChannels / kRate, benchmark::Counter::kIsRate);
}

// Converts to the 32.32 fixed-point form, truncating: 1.0 becomes 4294967296 and 0.8 becomes
// 3435973836.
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
            // One whole frame in 32.32 form, so the fractional part stays zero while interpolate
            // is still called for both channels.
            position += int64_t{1} << 32;
        }
        writer.out.write(kBlock, left, right);
        benchmark::ClobberMemory();
    }
    report(state);
}
BENCHMARK(BM_InterpolatedCopy);

// The caller finishes any setup of its own before this call. The sinc table is built here, ahead
// of the loop, to keep its cost out of the timing.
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
    // The worker is told 44100 for the source and 48000 for the output, and the pitch factor
    // passed below is the same relation, 0.91875. The float literal prevents an integer division
    // that would give 0.
    auto worker = std::make_unique<RawTimeStrechWorker>(kChannels, 44100, kRate);
    runWorker(state, *worker, ratio(0.9), 44100.0f / kRate);
}
BENCHMARK(BM_Raw);

void BM_Repitch(benchmark::State& state)
{
    auto worker = std::make_unique<InterpolatingTimeStrechWorker>(kChannels, kRate, kRate, true);
    // The argument is a percentage: 90 gives 0.9 and 150 gives 1.5. Dividing by 100 as an integer
    // would give 0 and 1.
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

void BM_Mk2(benchmark::State& state)
{
    auto worker = std::make_unique<MK2TimeStretchWorker<24, 2>>(kChannels, kRate, kRate, 1, false, 1);
    runWorker(state, *worker, ratio(0.8), 1.0f);
}
BENCHMARK(BM_Mk2);

void BM_Tarsola(benchmark::State& state)
{
    // The fade table is built before the worker exists, and the worker is reset before its first
    // block.
    engine::buildFadeInTable();
    auto worker = std::make_unique<TARSOLA>(kChannels, kRate, kRate, state.range(0) != 0, 1, false, 1);
    worker->reset();
    runWorker(state, *worker, ratio(0.8), 1.0f);
}
BENCHMARK(BM_Tarsola)->Arg(0)->Arg(1); // full band, four bands

// ------------------------------------------------------------ MK2 analysis

constexpr int32_t kAnalysisFrames = 4096; // the valid outputs of one pass of 4097-tap kernels
// Room for the valid outputs plus the kernel's history: 4096 + 4097 - 1 = 8192.
constexpr int32_t kFftSize = 8192;

// Same measure as report, with 4096 frames per iteration, or about 0.171 channel-seconds for the
// two channels.
void reportAnalysis(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kAnalysisFrames);
    state.counters["rt_per_channel"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kAnalysisFrames * kChannels / kRate, benchmark::Counter::kIsRate);
}

void BM_Mk2FilterBank(benchmark::State& state)
{
    // Estimate planning matches the FFTW_ESTIMATE flag of the direct version, so neither side
    // gains from measured plans.
    engine::FirFilterBank bank(platform::signal::RealFft::Planning::Estimate);
    bank.designBands(24, kChannels, 4097, 2048, kCriticalBands, kRate);
    std::vector<float> input(kFftSize);
    for (int32_t i = 0; i < kFftSize; ++i)
        input[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(0.0571 * i));
    // Each ring holds 65536 floats, the full range of the uint16_t write position.
    std::vector<std::vector<float>> rings(24, std::vector<float>(65536, 0.0f));
    float* outputs[24];
    for (int32_t b = 0; b < 24; ++b)
        outputs[b] = rings[static_cast<size_t>(b)].data();
    uint16_t at = 0;
    for (auto _ : state) {
        // Both passes read the same input and write to the same ring position. The second repeats
        // the work of a second channel rather than keeping a separate result.
        for (int32_t c = 0; c < kChannels; ++c)
            bank.process(input.data(), outputs, at);
        // The sum is an int, and the cast wraps it: 61440 + 4096 becomes 0, so the rings are
        // reused after 16 iterations.
        at = static_cast<uint16_t>(at + kAnalysisFrames);
        benchmark::ClobberMemory();
    }
    reportAnalysis(state);
}
BENCHMARK(BM_Mk2FilterBank);

void BM_Mk2FftwDirect(benchmark::State& state)
{
    float* samples = fftwf_alloc_real(kFftSize);
    // A real transform of 8192 points yields 4097 complex bins, counting both the zero and the
    // half-rate bin.
    fftwf_complex* spectrum = fftwf_alloc_complex(kFftSize / 2 + 1);
    fftwf_complex* product = fftwf_alloc_complex(kFftSize / 2 + 1);
    float* output = fftwf_alloc_real(kFftSize);
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(kFftSize, samples, spectrum, FFTW_ESTIMATE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(kFftSize, product, output, FFTW_ESTIMATE);
    // Each kernel is stored as 4097 interleaved real and imaginary parts. A constant value is
    // enough, as the products cost the same for any ordinary number.
    std::vector<std::vector<float>> kernels(24, std::vector<float>(2 * (kFftSize / 2 + 1), 0.001f));
    std::vector<float> ring(65536, 0.0f);
    for (int32_t i = 0; i < kFftSize; ++i)
        samples[i] = static_cast<float>(0.5 * std::sin(0.0571 * i));
    for (auto _ : state) {
        for (int32_t c = 0; c < kChannels; ++c) {
            // One forward transform serves all 24 kernels. It leaves samples intact, so the input
            // needs no refill between iterations.
            fftwf_execute(forward);
            for (const std::vector<float>& k : kernels) {
                // Runs up to and including bin 4096. The products go to a separate array because
                // FFTW's complex-to-real transform may overwrite its input, and spectrum is still
                // needed for the next kernel.
                for (int32_t j = 0; j <= kFftSize / 2; ++j) {
                    const float a = spectrum[j][0], b = spectrum[j][1];
                    const float x = k[static_cast<size_t>(2 * j)], y = k[static_cast<size_t>(2 * j + 1)];
                    product[j][0] = a * x - b * y;
                    product[j][1] = a * y + b * x;
                }
                fftwf_execute(inverse);
                // Multiplying spectra convolves circularly, so the first 4096 outputs contain
                // wrapped-around samples. The last 4096 are the valid ones and are kept.
                std::copy(output + 4096, output + kFftSize, ring.begin());
            }
        }
        benchmark::ClobberMemory();
    }
    reportAnalysis(state);
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(samples);
    fftwf_free(spectrum);
    fftwf_free(product);
    fftwf_free(output);
}
BENCHMARK(BM_Mk2FftwDirect);

} // namespace

BENCHMARK_MAIN();
