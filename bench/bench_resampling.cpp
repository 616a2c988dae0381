// The polyphase 2x resamplers against libsamplerate (SRC_SINC_FASTEST) and
// libsoxr (its high-quality default) at 2:1 and 1:2, stereo, in blocks of
// 512 high-rate frames. Items are high-rate frames. Each benchmark also
// reports its alias rejection (counter alias_dB, the worst of several
// tones, measured once before timing): for 2:1 the level of tones between
// 0.27 and 0.45 of the input rate after folding into the output; for 1:2 the
// image of tones up to 0.23 of the input rate against the tone itself.
#include "engine/processors/ProcessorSupport.h"
#include "engine/processors/ResamplingProcessors.h"

#include "engine/graph/BlockTimeInfo.h"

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
    SampleRate(double ratio, uint32_t channels) : mRatio(ratio)
    {
        int error = 0;
        mState = src_new(SRC_SINC_FASTEST, static_cast<int>(channels), &error);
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
    Soxr(double ratio, uint32_t channels) : mRatio(ratio)
    {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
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

template <typename Make>
void resampleBlocks(benchmark::State& state, bool down, Make make)
{
    {
        auto measured = make();
        state.counters["alias_dB"] =
            aliasRejection([&](const float* in, float* out) { return measured->block(in, out); }, down);
    }
    auto resampler = make();
    const std::vector<float> in = stereoNoise(down ? kHigh : kLow);
    std::vector<float> out(static_cast<size_t>(4 * kHigh) * kChannels);
    for (auto _ : state) {
        benchmark::DoNotOptimize(resampler->block(in.data(), out.data()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kHigh);
}

void BM_PolyphaseDown2to1(benchmark::State& state)
{
    resampleBlocks(state, true, [] { return std::make_unique<Ours>(true, kChannels); });
}
BENCHMARK(BM_PolyphaseDown2to1);

void BM_SampleRateSincFastestDown2to1(benchmark::State& state)
{
    resampleBlocks(state, true, [] { return std::make_unique<SampleRate>(0.5, kChannels); });
}
BENCHMARK(BM_SampleRateSincFastestDown2to1);

void BM_SoxrDown2to1(benchmark::State& state)
{
    resampleBlocks(state, true, [] { return std::make_unique<Soxr>(0.5, kChannels); });
}
BENCHMARK(BM_SoxrDown2to1);

void BM_PolyphaseUp1to2(benchmark::State& state)
{
    resampleBlocks(state, false, [] { return std::make_unique<Ours>(false, kChannels); });
}
BENCHMARK(BM_PolyphaseUp1to2);

void BM_SampleRateSincFastestUp1to2(benchmark::State& state)
{
    resampleBlocks(state, false, [] { return std::make_unique<SampleRate>(2.0, kChannels); });
}
BENCHMARK(BM_SampleRateSincFastestUp1to2);

void BM_SoxrUp1to2(benchmark::State& state)
{
    resampleBlocks(state, false, [] { return std::make_unique<Soxr>(2.0, kChannels); });
}
BENCHMARK(BM_SoxrUp1to2);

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
