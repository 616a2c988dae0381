// The polyphase 2x resamplers against libsoxr and libsamplerate at 2:1 and
// 1:2, stereo, in blocks of 512 high-rate frames, each comparison doing the
// same work: libsoxr with soxr_quality_spec set to our pass band and stop
// band (passband_end 0.92, stopband_begin 1.08 of the low rate's Nyquist
// frequency: the band edges of the tones below) and to the precision of our
// measured alias rejection; libsamplerate, which has no band settings, at
// its fixed converter whose measured rejection is nearest ours (the label
// names it). Each comparison runs ours and the baseline in one timed loop
// (bench/Interleaved.h, 64 blocks a timed run) and prints each side's alias
// rejection beside its speed (ours_alias_dB, baseline_alias_dB: the worst of
// several tones, measured once before timing): for 2:1 the level of tones
// between 0.27 and 0.45 of the input rate after folding into the output; for
// 1:2 the image of tones up to 0.23 of the input rate against the tone
// itself. Items are high-rate frames.
#include "engine/processors/ProcessorSupport.h"
#include "engine/processors/ResamplingProcessors.h"

#include "engine/graph/BlockTimeInfo.h"

#include "bench/Interleaved.h"

#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace engine;

constexpr int32_t kHigh = 512; // high-rate frames per block
constexpr int32_t kLow = kHigh / 2;
constexpr uint32_t kChannels = 2;

// One block in (interleaved, low or high rate), the frames written out.
using BlockFunction = std::function<int32_t(const float* in, float* out)>;

class Ours {
public:
    Ours(bool down, uint32_t channels) : mSource(kHigh, channels)
    {
        setCurrentEngineBlockSize(kHigh);
        (void)AudioOutport::createSilentPorts();
        ProcessorCreatorSingletonBase& creator =
            down ? static_cast<ProcessorCreatorSingletonBase&>(
                       ProcessorCreatorSingleton<PolyphaseDownsamplingProcessor>::instance())
                 : ProcessorCreatorSingleton<PolyphaseUpsamplingProcessor>::instance();
        const uint32_t code = channels == 2 ? 1 : 0;
        mProcessor.reset(creator.create(describeProcessor(&creator, {code}, {code}), VoiceInfo{}));
        mProcessor->connectInport(0, &mSource);
        mProcessor->refreshProcessCallback();
        mSource.buffer()->mode = static_cast<int32_t>(channels);
        mTime.frames = kHigh;
        mInFrames = down ? kHigh : kLow;
        mOutFrames = down ? kLow : kHigh;
        mChannels = channels;
    }
    ~Ours() { setCurrentEngineBlockSize(0); }

    void run() { ProcessCallback::invoke(mProcessor->processCallback(), &mTime); }
    float* input() { return mSource.buffer()->samples(); }
    const float* output()
    {
        return static_cast<const AudioBuffer*>(mProcessor->getOutport(0)->resolveBuffer())->samples();
    }
    int32_t block(const float* in, float* out)
    {
        std::memcpy(input(), in, sizeof(float) * static_cast<size_t>(mInFrames) * mChannels);
        run();
        std::memcpy(out, output(), sizeof(float) * static_cast<size_t>(mOutFrames) * mChannels);
        return mOutFrames;
    }

private:
    AudioOutport mSource;
    std::unique_ptr<Processor> mProcessor;
    BlockTimeInfo mTime;
    int32_t mInFrames = 0;
    int32_t mOutFrames = 0;
    uint32_t mChannels = 0;
};

class SampleRate {
public:
    SampleRate(double ratio, uint32_t channels, int converter) : mRatio(ratio)
    {
        int error = 0;
        mState = src_new(converter, static_cast<int>(channels), &error);
        if (mState == nullptr)
            throw std::runtime_error(src_strerror(error));
    }
    ~SampleRate() { src_delete(mState); }
    int32_t block(const float* in, float* out)
    {
        SRC_DATA data{};
        data.data_in = in;
        data.data_out = out;
        data.input_frames = mRatio < 1.0 ? kHigh : kLow;
        data.output_frames = 2 * kHigh;
        data.src_ratio = mRatio;
        src_process(mState, &data);
        return static_cast<int32_t>(data.output_frames_gen);
    }

private:
    SRC_STATE* mState = nullptr;
    double mRatio;
};

class Soxr {
public:
    // Our band edges, relative to the low rate's Nyquist frequency.
    static constexpr double kPassbandEnd = 0.92;
    static constexpr double kStopbandBegin = 1.08;

    Soxr(double ratio, uint32_t channels, double precisionBits) : mRatio(ratio)
    {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        soxr_quality_spec_t quality = soxr_quality_spec(SOXR_LQ, 0);
        quality.precision = precisionBits;
        quality.passband_end = kPassbandEnd;
        quality.stopband_begin = kStopbandBegin;
        mSoxr = soxr_create(1.0, ratio, channels, &error, &io, &quality, nullptr);
        if (mSoxr == nullptr)
            throw std::runtime_error(error);
    }
    ~Soxr() { soxr_delete(mSoxr); }
    int32_t block(const float* in, float* out)
    {
        size_t used = 0;
        size_t written = 0;
        soxr_process(mSoxr, in, mRatio < 1.0 ? kHigh : kLow, &used, out, 2 * kHigh, &written);
        return static_cast<int32_t>(written);
    }

private:
    soxr_t mSoxr = nullptr;
    double mRatio;
};

// ---- alias rejection

// The output of a long stereo tone (channel 0; channel 1 silent) at
// `cycles` per input sample, 0.5 peak.
std::vector<float> streamTone(const BlockFunction& block, bool down, double cycles)
{
    const int32_t inFrames = down ? kHigh : kLow;
    std::vector<float> in(static_cast<size_t>(inFrames) * kChannels);
    std::vector<float> out(static_cast<size_t>(4 * kHigh) * kChannels);
    std::vector<float> result;
    int64_t t = 0;
    for (int b = 0; b < 96; ++b) {
        for (int32_t i = 0; i < inFrames; ++i, ++t) {
            in[static_cast<size_t>(i) * kChannels] =
                static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * cycles * static_cast<double>(t)));
            in[static_cast<size_t>(i) * kChannels + 1] = 0.0f;
        }
        const int32_t written = block(in.data(), out.data());
        for (int32_t i = 0; i < written; ++i)
            result.push_back(out[static_cast<size_t>(i) * kChannels]);
    }
    return result;
}

// The amplitude at bin `bin` of the last L samples but 256.
double amplitudeAt(const std::vector<float>& signal, int32_t length, int32_t bin)
{
    const size_t start = signal.size() - 256 - static_cast<size_t>(length);
    std::complex<double> sum = 0.0;
    for (int32_t i = 0; i < length; ++i)
        sum += static_cast<double>(signal[start + static_cast<size_t>(i)]) *
               std::polar(1.0, -2.0 * std::numbers::pi * bin * i / length);
    return 2.0 * std::abs(sum) / length;
}

double aliasRejection(const BlockFunction& block, bool down)
{
    constexpr int32_t L = 4096; // output samples analysed; every tone sits on a bin
    double worst = -400.0;
    if (down) {
        for (double f : {0.27, 0.3, 0.35, 0.4, 0.45}) {
            const int32_t bin = L - static_cast<int32_t>(std::lround(2.0 * f * L)); // 1 - 2f of the output rate
            const double cycles = static_cast<double>(L - bin) / (2.0 * L);
            const double alias = amplitudeAt(streamTone(block, down, cycles), L, bin);
            worst = std::max(worst, 20.0 * std::log10(std::max(alias, 1e-20) / 0.5));
        }
    } else {
        for (double f : {0.05, 0.15, 0.2, 0.23}) {
            const int32_t bin = static_cast<int32_t>(std::lround(f * L / 2.0)); // f / 2 of the output rate
            const double cycles = 2.0 * bin / L;
            const std::vector<float> out = streamTone(block, down, cycles);
            const double tone = amplitudeAt(out, L, bin);
            const double image = amplitudeAt(out, L, L / 2 - bin);
            worst = std::max(worst, 20.0 * std::log10(std::max(image, 1e-20) / tone));
        }
    }
    return worst;
}

// ---- benchmarks

std::vector<float> stereoNoise(int32_t frames)
{
    std::vector<float> samples(static_cast<size_t>(frames) * kChannels);
    uint32_t seed = 12345;
    for (float& x : samples) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    return samples;
}

template <typename Resampler>
double rejectionOf(Resampler& resampler, bool down)
{
    return aliasRejection([&](const float* in, float* out) { return resampler.block(in, out); }, down);
}

// Our alias rejection, measured once per direction.
double ourRejection(bool down)
{
    static const double measured[2] = {[] {
                                           Ours ours(false, kChannels);
                                           return rejectionOf(ours, false);
                                       }(),
                                       [] {
                                           Ours ours(true, kChannels);
                                           return rejectionOf(ours, true);
                                       }()};
    return measured[down ? 1 : 0];
}

// Ours and the baseline in one timed loop, 64 blocks a timed run.
template <typename Baseline>
void againstBaseline(benchmark::State& state, bool down, Baseline& baseline, double baselineRejection)
{
    constexpr int kBlocks = 64;
    Ours ours(down, kChannels);
    const std::vector<float> in = stereoNoise(down ? kHigh : kLow);
    std::vector<float> out(static_cast<size_t>(4 * kHigh) * kChannels);
    auto oursSide = bench::side(
        [&] {
            for (int i = 0; i < kBlocks; ++i) {
                benchmark::DoNotOptimize(ours.block(in.data(), out.data()));
                benchmark::ClobberMemory();
            }
        },
        [] {});
    auto baselineSide = bench::side(
        [&] {
            for (int i = 0; i < kBlocks; ++i) {
                benchmark::DoNotOptimize(baseline.block(in.data(), out.data()));
                benchmark::ClobberMemory();
            }
        },
        [] {});
    bench::runAgainst(state, oursSide, baselineSide, int64_t{kHigh} * kBlocks,
                      static_cast<int64_t>(sizeof(float)) * kHigh * kChannels * kBlocks);
    state.counters["ours_alias_dB"] = ourRejection(down);
    state.counters["baseline_alias_dB"] = baselineRejection;
}

// soxr's precision in bits for our rejection (about 6.02 dB a bit), within
// the range it takes (15 to 33 bits: below 90 dB it cannot go, and the label
// says when it does more than ours).
double matchingPrecision(bool down) { return std::clamp(-ourRejection(down) / 6.02, 15.0, 33.0); }

void soxrMatched(benchmark::State& state, bool down)
{
    const double ratio = down ? 0.5 : 2.0;
    Soxr measured(ratio, kChannels, matchingPrecision(down));
    const double rejection = rejectionOf(measured, down);
    Soxr baseline(ratio, kChannels, matchingPrecision(down));
    const double wanted = -ourRejection(down) / 6.02;
    state.SetLabel("precision " + std::to_string(static_cast<int>(std::lround(matchingPrecision(down)))) + " bits" +
                   (wanted < 15.0
                        ? " (soxr's least; ours " + std::to_string(static_cast<int>(std::lround(wanted))) + ")"
                        : std::string()));
    againstBaseline(state, down, baseline, rejection);
}

// libsamplerate's fixed converter whose rejection is nearest ours.
void sampleRateNearest(benchmark::State& state, bool down)
{
    const double ratio = down ? 0.5 : 2.0;
    int nearest = SRC_SINC_FASTEST;
    double nearestRejection = 0.0;
    double distance = 1e9;
    for (int converter :
         {SRC_SINC_BEST_QUALITY, SRC_SINC_MEDIUM_QUALITY, SRC_SINC_FASTEST, SRC_ZERO_ORDER_HOLD, SRC_LINEAR}) {
        SampleRate measured(ratio, kChannels, converter);
        const double rejection = rejectionOf(measured, down);
        if (std::fabs(rejection - ourRejection(down)) < distance) {
            distance = std::fabs(rejection - ourRejection(down));
            nearest = converter;
            nearestRejection = rejection;
        }
    }
    SampleRate baseline(ratio, kChannels, nearest);
    state.SetLabel(src_get_name(nearest));
    againstBaseline(state, down, baseline, nearestRejection);
}

void BM_PolyphaseDown2to1AgainstSoxrMatched(benchmark::State& state) { soxrMatched(state, true); }
BENCHMARK(BM_PolyphaseDown2to1AgainstSoxrMatched)->UseManualTime();

void BM_PolyphaseDown2to1AgainstSampleRateNearest(benchmark::State& state) { sampleRateNearest(state, true); }
BENCHMARK(BM_PolyphaseDown2to1AgainstSampleRateNearest)->UseManualTime();

void BM_PolyphaseUp1to2AgainstSoxrMatched(benchmark::State& state) { soxrMatched(state, false); }
BENCHMARK(BM_PolyphaseUp1to2AgainstSoxrMatched)->UseManualTime();

void BM_PolyphaseUp1to2AgainstSampleRateNearest(benchmark::State& state) { sampleRateNearest(state, false); }
BENCHMARK(BM_PolyphaseUp1to2AgainstSampleRateNearest)->UseManualTime();

// Our processors without the copies in and out that the baselines' calls
// include: the block path as the graph runs it.
void BM_PolyphaseDown2to1InPlace(benchmark::State& state)
{
    Ours ours(true, kChannels);
    const std::vector<float> in = stereoNoise(kHigh);
    std::memcpy(ours.input(), in.data(), sizeof(float) * in.size());
    for (auto _ : state) {
        ours.run();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kHigh);
}
BENCHMARK(BM_PolyphaseDown2to1InPlace);

void BM_PolyphaseUp1to2InPlace(benchmark::State& state)
{
    Ours ours(false, kChannels);
    const std::vector<float> in = stereoNoise(kLow);
    std::memcpy(ours.input(), in.data(), sizeof(float) * in.size());
    for (auto _ : state) {
        ours.run();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kHigh);
}
BENCHMARK(BM_PolyphaseUp1to2InPlace);

} // namespace

BENCHMARK_MAIN();
