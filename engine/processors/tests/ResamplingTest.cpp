// The 2x resamplers, the channel converter and the event resampler.
#include "engine/processors/ChannelConverterProcessor.h"
#include "engine/processors/EventResamplerProcessor.h"
#include "engine/processors/ResamplingProcessors.h"
#include "engine/processors/tests/ProcessorHarness.h"

#include "engine/graph/EventBuffer.h"

#include "platform/signal/RealFft.h"

#include "gtest/gtest.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <type_traits>
#include <vector>

namespace {

using namespace processor_harness;

// ---- a scalar model of the polyphase recurrence, one channel

struct BranchModel {
    // Must stay the first member: the initialisers of x1 and y1 read a.size(), and members are
    // initialised in order of declaration.
    std::vector<float> a;
    std::vector<float> x1 = std::vector<float>(a.size());
    std::vector<float> y1 = std::vector<float>(a.size());
    // Sends one sample through a cascade of first-order allpass sections, y = (x - y1) * a + x1.
    // With a = 0.5 and two inputs of 1 from rest, a section gives 0.5 and then (1 - 0.5) * 0.5 + 1
    // = 1.25. A steady input settles at y = x whatever the coefficient.
    float run(float x)
    {
        for (size_t s = 0; s < a.size(); ++s) {
            const float y = (x - y1[s]) * a[s] + x1[s];
            // The states take this section's input and output before x is overwritten, because x
            // then becomes the input of the next section.
            x1[s] = x;
            y1[s] = y;
            x = y;
        }
        return x;
    }
};

// Copies one lane's coefficients, one per section, and leaves the states at zero. The model
// therefore matches a filter that has not yet processed anything, so it has to be taken before the
// first block.
BranchModel branch(const PolyphaseHalfbandFilter& f, int lane)
{
    BranchModel model{{}};
    for (uint32_t s = 0; s < f.order; ++s)
        model.a.push_back(f.sections[s].coefficients.lanes[lane]);
    // The initialisers sized both state vectors while a was still empty. They are resized here,
    // after the coefficients are in, since run() indexes them up to a.size().
    model.x1.assign(model.a.size(), 0.0f);
    model.y1.assign(model.a.size(), 0.0f);
    return model;
}

// Output k is the mean of branch A fed with x[2k] and branch B fed with x[2k - 1]. Lane 0 holds
// the coefficients of A, lane 2 those of B.
struct DownModel {
    BranchModel a, b;
    // The odd sample of the previous pair. It starts at zero, which is what B sees for the first
    // output.
    float odd = 0.0f;
    explicit DownModel(const PolyphaseHalfbandFilter& f) : a(branch(f, 0)), b(branch(f, 2)) {}
    // Two input samples in, one out.
    float step(float even, float nextOdd)
    {
        // Must run before odd is replaced: B takes the sample that precedes even in time, not the
        // one that follows it.
        const float y = (a.run(even) + b.run(odd)) * 0.5f;
        odd = nextOdd;
        return y;
    }
};

// Both branches take every input sample; A gives output frame 2i and B gives frame 2i + 1. There
// is no factor of one half here, unlike the way down.
struct UpModel {
    BranchModel a, b;
    explicit UpModel(const PolyphaseHalfbandFilter& f) : a(branch(f, 0)), b(branch(f, 2)) {}
};

// A different wave on every channel.
float wave(int32_t frame, uint32_t c)
{
    // A pure function of frame and channel, so a test can recompute the expected sample for any
    // position instead of storing the input. The amplitude 1 + c and the phase 1.3c make swapped
    // or mixed channels show up.
    return std::sin(0.37f * static_cast<float>(frame) + 1.3f * static_cast<float>(c)) * (1.0f + static_cast<float>(c));
}

// Order, coefficients and states equal to the bit (padding aside).
bool sameState(const PolyphaseHalfbandFilter& x, const PolyphaseHalfbandFilter& y)
{
    // A bytewise comparison is stricter than ==: 0.0 and -0.0 count as different, and a NaN equals
    // another with the same bits.
    auto same = [](const FloatVector4& a, const FloatVector4& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; };
    // The order is compared first, so the loop below reads the same number of sections from both
    // filters.
    if (x.order != y.order || !same(x.inputState, y.inputState))
        return false;
    for (uint32_t s = 0; s < x.order; ++s)
        if (!same(x.sections[s].coefficients, y.sections[s].coefficients) ||
            !same(x.sections[s].inputState, y.sections[s].inputState) ||
            !same(x.sections[s].outputState, y.sections[s].outputState))
            return false;
    return true;
}

// ---- plain

TEST(PlainResampling, UpsamplingRepeatsAndDownsamplingDropsFrames)
{
    Harness h(8);
    AudioOutport& source = h.audio(1);
    auto up = h.build<UpsamplingProcessor>({0}, {0});
    auto down = h.build<DownsamplingProcessor>({0}, {0});
    h.connect(*up, 0, source);
    h.connect(*down, 0, source);

    setFrames(source, 4, [](int32_t i, uint32_t) { return static_cast<float>(i + 1); });
    // For the upsampler the count is the number of output frames: 8 frames out take 4 frames in.
    // For the downsampler below it is the number of input frames.
    ASSERT_TRUE(h.run(*up, 8));
    EXPECT_EQ(channel(*resolve(up->getOutport(0)), 0, 8), (std::vector<float>{1, 1, 2, 2, 3, 3, 4, 4}));

    setFrames(source, 8, [](int32_t i, uint32_t) { return static_cast<float>(i + 1); });
    ASSERT_TRUE(h.run(*down, 8));
    EXPECT_EQ(channel(*resolve(down->getOutport(0)), 0, 4), (std::vector<float>{1, 3, 5, 7}));
    // The count rounds up, because frame 0 is kept: from 7 frames, frames 0, 2, 4 and 6 remain.
    EXPECT_EQ(DownsamplingProcessor::outputFrames(7), 4);
    EXPECT_EQ(DownsamplingProcessor::outputFrames(8), 4);
    EXPECT_EQ(up->rateFactor(), 2);
}

TEST(PlainResampling, EveryChannelCountKeepsFramesTogether)
{
    for (uint32_t code : {0u, 1u, 2u, 3u}) {
        const uint32_t channels = 1u << code;
        SCOPED_TRACE(channels);
        Harness h(64);
        AudioOutport& source = h.audio(channels);
        // The input is 64 frames long, but the upsampler, which writes 64 frames, uses just the
        // first 32 of them.
        setFrames(source, 64, wave);
        auto up = h.build<UpsamplingProcessor>({code}, {code});
        auto down = h.build<DownsamplingProcessor>({code}, {code});
        h.connect(*up, 0, source);
        h.connect(*down, 0, source);
        h.run(*up);
        h.run(*down);
        const AudioBuffer& upped = *resolve(up->getOutport(0));
        const AudioBuffer& downed = *resolve(down->getOutport(0));
        // 32 frames bound both checks: the upsampler's input and the downsampler's output. Samples
        // are copied without arithmetic, hence the exact comparison.
        for (int32_t i = 0; i < 32; ++i)
            for (uint32_t c = 0; c < channels; ++c) {
                EXPECT_EQ(sampleAt(upped, 2 * i, c), wave(i, c));
                EXPECT_EQ(sampleAt(upped, 2 * i + 1, c), wave(i, c));
                EXPECT_EQ(sampleAt(downed, i, c), wave(2 * i, c));
            }
    }
}

// ---- every resampler

template <typename X>
void expectConstantPassesUntouched(uint32_t code)
{
    const uint32_t channels = 1u << code;
    Harness h(64);
    AudioOutport& source = h.audio(channels);
    auto resampler = h.build<X>({code}, {code});
    h.connect(*resampler, 0, source);
    // Without this block the filter states would still be zero, and the later check that they stay
    // put could not tell an untouched filter from one that was reset.
    setFrames(source, 64, wave); // leave some state behind
    h.run(*resampler);

    std::vector<float> half(channels, 0.5f);
    AudioBuffer::setConstantFrame(*source.buffer(), half.data());
    std::vector<PolyphaseHalfbandFilter> before;
    // filter(k) is named just for types derived from the polyphase base; if constexpr discards the
    // branch for the plain resamplers, so one template serves both kinds.
    if constexpr (std::is_base_of_v<HalfratePolyphaseBaseProcessor, X>) {
        for (uint32_t k = 0; k < HalfratePolyphaseBaseProcessor::kFilters; ++k)
            before.push_back(resampler->filter(k));
    }
    h.run(*resampler);
    const AudioBuffer& out = *resolve(resampler->getOutport(0));
    // The output must carry the constant flag itself, not merely hold equal samples, so that
    // processors further down can take their own short path.
    EXPECT_TRUE(out.isConstant());
    for (uint32_t c = 0; c < channels; ++c)
        EXPECT_EQ(sampleAt(out, 0, c), 0.5f);
    // Bitwise equal states show that the constant block went round the filters. The next varying
    // block therefore continues from the state the wave left behind.
    if constexpr (std::is_base_of_v<HalfratePolyphaseBaseProcessor, X>) {
        for (uint32_t k = 0; k < HalfratePolyphaseBaseProcessor::kFilters; ++k)
            EXPECT_TRUE(sameState(before[k], resampler->filter(k))) << "filter " << k;
    }
}

TEST(Resampling, AConstantHalfPassesAsAConstantThroughEveryResampler)
{
    for (uint32_t code : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(code);
        expectConstantPassesUntouched<UpsamplingProcessor>(code);
        expectConstantPassesUntouched<DownsamplingProcessor>(code);
        expectConstantPassesUntouched<PolyphaseUpsamplingProcessor>(code);
        expectConstantPassesUntouched<PolyphaseDownsamplingProcessor>(code);
    }
}

TEST(Resampling, AnUnconnectedOrMismatchedInputGivesSilence)
{
    // Two cases end in the same result: an inport with nothing connected, and one whose source has
    // the wrong width. In both, run() succeeds and the output is a silent constant.
    Harness h(64);
    auto down = h.build<PolyphaseDownsamplingProcessor>({1}, {1});
    ASSERT_TRUE(h.run(*down));
    EXPECT_TRUE(isSilentConstant(*resolve(down->getOutport(0))));

    AudioOutport& mono = h.audio(1);
    setFrames(mono, 64, wave);
    // Code 1 expects two channels and the source has one. The output is silence, not the mono
    // signal spread over both channels.
    auto up = h.build<UpsamplingProcessor>({1}, {1});
    h.connect(*up, 0, mono);
    ASSERT_TRUE(h.run(*up));
    EXPECT_TRUE(isSilentConstant(*resolve(up->getOutport(0))));
}

// ---- polyphase

TEST(PolyphaseResampling, LoadsTheSteepDesigns)
{
    Harness h;
    auto down = h.build<PolyphaseDownsamplingProcessor>({0}, {0});
    auto up = h.build<PolyphaseUpsamplingProcessor>({0}, {0});
    // Reference filters loaded directly with setOrder(). No block has been run, so the comparison
    // covers the initial states as well as the coefficients.
    PolyphaseHalfbandFilter steep4;
    steep4.setOrder(4, true);
    PolyphaseHalfbandFilter steep2;
    steep2.setOrder(2, true);
    EXPECT_TRUE(sameState(down->filter(), steep4));
    EXPECT_EQ(up->filter().order, 2u);
    // Literal values pin the design itself. The comparison with steep2 alone would still pass if
    // the coefficients changed, since both sides load them by the same route.
    EXPECT_EQ(up->filter().sections[0].coefficients.lanes[0], 0.12073212f);
    EXPECT_EQ(up->filter().sections[0].coefficients.lanes[2], 0.39036217f);
    EXPECT_EQ(up->filter().sections[1].coefficients.lanes[1], 0.66320205f);
    EXPECT_EQ(up->filter().sections[1].coefficients.lanes[3], 0.89078683f);
    EXPECT_TRUE(sameState(up->filter(), steep2));
}

TEST(PolyphaseResampling, AConstantPerSampleOneSettlesToOne)
{
    Harness h(256);
    AudioOutport& source = h.audio(1);
    // Every frame is written as 1, but the buffer is not flagged constant, so the samples go
    // through the filters and not through the short path.
    setFrames(source, 256, [](int32_t, uint32_t) { return 1.0f; });
    auto down = h.build<PolyphaseDownsamplingProcessor>({0}, {0});
    h.connect(*down, 0, source);
    // Eight blocks let the start-up transient die away. In the steady state each allpass section
    // passes a constant unchanged, so the output is (1 + 1) / 2 = 1.
    for (int block = 0; block < 8; ++block)
        h.run(*down);
    const AudioBuffer& out = *resolve(down->getOutport(0));
    // Confirms that the filters did the work; a constant output would mean the test had measured
    // the short path.
    EXPECT_FALSE(out.isConstant());
    for (int32_t i = 0; i < 128; ++i)
        EXPECT_NEAR(sampleAt(out, i, 0), 1.0f, 1e-6f) << i;
}

TEST(PolyphaseResampling, TheFirstOutputUsesAZeroOddSampleFromBeforeTheFirstBlock)
{
    Harness h(16);
    AudioOutport& source = h.audio(1);
    setFrames(source, 16, [](int32_t, uint32_t) { return 1.0f; });
    auto down = h.build<PolyphaseDownsamplingProcessor>({0}, {0});
    h.connect(*down, 0, source);
    h.run(*down);
    // With zero states a section's first output is x * a, so an input of 1 leaves the four
    // sections as the product of their coefficients. B contributes 0, and the mean gives half the
    // product.
    float a = 1.0f;
    for (uint32_t s = 0; s < 4; ++s)
        a *= down->filter().sections[s].coefficients.lanes[0];
    // Branch B saw 0 (the odd sample before the block); A saw 1 through
    // sections at rest.
    EXPECT_FLOAT_EQ(sampleAt(*resolve(down->getOutport(0)), 0, 0), a * 0.5f);
    EXPECT_EQ(down->filter().inputState.lanes[2], 1.0f) << "the block's last odd sample waits for the next";
}

TEST(PolyphaseResampling, AnUpsampledImpulseStartsWithTheFirstOutputsOfBranchesAAndB)
{
    Harness h(16);
    AudioOutport& source = h.audio(2);
    // Opposite signs on the two channels expose any crosstalk or swap between lanes. Eight input
    // frames fill the 16 output frames.
    setFrames(source, 8, [](int32_t i, uint32_t c) { return i == 0 ? (c == 0 ? 1.0f : -1.0f) : 0.0f; });
    auto up = h.build<PolyphaseUpsamplingProcessor>({1}, {1});
    h.connect(*up, 0, source);
    h.run(*up);
    const PolyphaseHalfbandFilter& f = up->filter();
    // Both sections are at rest, so the first output of a branch is the product of its two
    // coefficients. Frame 0 comes from A and frame 1 from B, both from the same input sample and
    // without halving.
    const float a = f.sections[0].coefficients.lanes[0] * f.sections[1].coefficients.lanes[0];
    const float b = f.sections[0].coefficients.lanes[2] * f.sections[1].coefficients.lanes[2];
    const AudioBuffer& out = *resolve(up->getOutport(0));
    EXPECT_FLOAT_EQ(sampleAt(out, 0, 0), a);
    EXPECT_FLOAT_EQ(sampleAt(out, 1, 0), b);
    EXPECT_FLOAT_EQ(sampleAt(out, 0, 1), -a);
    EXPECT_FLOAT_EQ(sampleAt(out, 1, 1), -b);
}

// Blocks of uneven sizes through the processors against the scalar model
// per channel: state carries across blocks and every channel keeps to
// itself, for 1, 2, 4 and 8 channels.
TEST(PolyphaseResampling, MatchesTheRecurrenceChannelByChannelAcrossBlocks)
{
    // The sizes cover a full block, short ones and a single frame. With n = 1 there is no complete
    // pair, so the models take no step, and the 40-frame block after it matches only if the
    // processors' filter states stayed put as well.
    const int32_t blocks[] = {64, 18, 2, 64, 1, 40};
    for (uint32_t code : {0u, 1u, 2u, 3u}) {
        const uint32_t channels = 1u << code;
        SCOPED_TRACE(channels);
        Harness h(64);
        AudioOutport& source = h.audio(channels);
        auto down = h.build<PolyphaseDownsamplingProcessor>({code}, {code});
        auto up = h.build<PolyphaseUpsamplingProcessor>({code}, {code});
        h.connect(*down, 0, source);
        h.connect(*up, 0, source);
        // The models have to be copied before the first run, as they start from zero states. Each
        // channel gets its own, so a state shared between channels would show as a mismatch.
        std::vector<DownModel> downModels(channels, DownModel(down->filter()));
        std::vector<UpModel> upModels(channels, UpModel(up->filter()));
        int32_t start = 0;
        for (int32_t n : blocks) {
            // The whole buffer is filled whatever n is; the processors read just the beginning of
            // it.
            setFrames(source, 64, [&](int32_t i, uint32_t c) { return wave(start + i, c); });
            h.run(*down, n);
            h.run(*up, n);
            const AudioBuffer& downed = *resolve(down->getOutport(0));
            const AudioBuffer& upped = *resolve(up->getOutport(0));
            for (uint32_t c = 0; c < channels; ++c)
                for (int32_t i = 0; i < n / 2; ++i) {
                    // One step takes the input pair 2i and 2i + 1 and gives output frame i.
                    const float expected = downModels[c].step(wave(start + 2 * i, c), wave(start + 2 * i + 1, c));
                    ASSERT_NEAR(sampleAt(downed, i, c), expected, 1e-6f) << "down, frame " << i << ", channel " << c;
                    const float x = wave(start + i, c);
                    // run() advances the model, so each branch has to be called exactly once per
                    // input frame and in frame order.
                    ASSERT_NEAR(sampleAt(upped, 2 * i, c), upModels[c].a.run(x), 1e-6f) << "up, frame " << 2 * i;
                    ASSERT_NEAR(sampleAt(upped, 2 * i + 1, c), upModels[c].b.run(x), 1e-6f)
                        << "up, frame " << 2 * i + 1;
                }
            // Moves on by the buffer length, not by n, so the signal jumps after a short block:
            // the second block starts at 64 and the third at 128, though just 18 frames were used.
            // That does no harm, because the models are fed the same samples.
            start += 64;
        }
    }
}

// The down-sampler's stopband, measured on a periodic sweep whose spectrum
// lies wholly above a quarter of the rate: in steady state each output bin
// k holds only the alias of input bin M - k, scaled by H / 2. Checked
// against H computed in double precision from the coefficients.
TEST(PolyphaseResampling, DownsamplerStopbandMatchesTheDesignResponse)
{
    constexpr int32_t kOrder = 13;
    constexpr int32_t N = 1 << kOrder;     // input period
    constexpr int32_t M = N / 2;           // output period
    // N is 8192 and M is 4096, so this is 110592 / 50 = 2211, above the quarter-rate bin 2048.
    // Multiplying before dividing keeps the integer result close to 0.27 N.
    constexpr int32_t first = M * 27 / 50; // 0.27 of the input rate
    Harness h(N);
    AudioOutport& source = h.audio(1);
    auto down = h.build<PolyphaseDownsamplingProcessor>({0}, {0});
    h.connect(*down, 0, source);

    platform::signal::RealFft big(kOrder, platform::signal::RealFft::Planning::Estimate);
    platform::signal::RealFft small(kOrder - 1, platform::signal::RealFft::Planning::Estimate);
    // N real samples have N / 2 + 1 complex bins, stored as interleaved real and imaginary parts,
    // hence N + 2 floats. The bins below first stay zero.
    std::vector<float> spectrum(static_cast<size_t>(N) + 2, 0.0f);
    for (int32_t j = first; j < M; ++j) {
        // The phase grows with the square of the bin, which spreads the energy over the period.
        // With equal phases the bins would add up to one sharp peak, and scaling that to 0.5 would
        // leave little signal in the other samples.
        const double phase = std::numbers::pi * static_cast<double>(j) * static_cast<double>(j) / N;
        spectrum[2 * static_cast<size_t>(j)] = static_cast<float>(std::cos(phase));
        spectrum[2 * static_cast<size_t>(j) + 1] = static_cast<float>(std::sin(phase));
    }
    std::vector<float> sweep(N);
    big.inverse(spectrum.data(), sweep.data());
    float peak = 0.0f;
    for (float x : sweep)
        peak = std::max(peak, std::abs(x));
    // Scales the sweep to a peak of 0.5. The spectrum is then taken afresh, so neither this factor
    // nor the scaling of the inverse transform enters the comparison.
    for (float& x : sweep)
        x *= 0.5f / peak;
    big.forward(sweep.data(), spectrum.data()); // of what is actually fed

    setFrames(source, N, [&](int32_t i, uint32_t) { return sweep[i]; });
    // Each block is exactly one period, so the signal continues seamlessly and the output repeats
    // every M samples once the transient has gone. The last period can then be transformed without
    // a window.
    for (int period = 0; period < 6; ++period)
        h.run(*down);
    std::vector<float> output(M);
    const AudioBuffer& out = *resolve(down->getOutport(0));
    for (int32_t i = 0; i < M; ++i)
        output[i] = sampleAt(out, i, 0);
    std::vector<float> outputSpectrum(static_cast<size_t>(M) + 2);
    small.forward(output.data(), outputSpectrum.data());

    const PolyphaseHalfbandFilter& f = down->filter();
    // Magnitude of the whole filter at w radians per input sample. The branches run at half the
    // rate, so their unit delay is two input samples, and B carries one further sample of delay.
    // At w = 0 the result is 1; at w = pi the two branches cancel.
    auto response = [&](double w) {
        const std::complex<double> zi = std::polar(1.0, -2.0 * w);
        std::complex<double> a = 1.0, b = 1.0;
        for (uint32_t s = 0; s < f.order; ++s) {
            const auto ca = static_cast<double>(f.sections[s].coefficients.lanes[0]);
            const auto cb = static_cast<double>(f.sections[s].coefficients.lanes[2]);
            a *= (ca + zi) / (1.0 + ca * zi);
            b *= (cb + zi) / (1.0 + cb * zi);
        }
        return std::abs(0.5 * (a + std::polar(1.0, -w) * b));
    };
    auto magnitude = [](const std::vector<float>& s, int32_t bin) {
        return std::hypot(static_cast<double>(s[2 * static_cast<size_t>(bin)]),
                          static_cast<double>(s[2 * static_cast<size_t>(bin) + 1]));
    };
    int32_t compared = 0;
    double deepest = 0.0;
    // Eight bins are left out at each end. At j = M the response would be zero and its logarithm
    // infinite.
    for (int32_t j = first + 8; j < M - 8; ++j) {
        const double expected = 20.0 * std::log10(response(std::numbers::pi * j / M));
        // Input bin j folds to output bin M - j, for example 2219 to 1877. The output transform
        // sums half as many samples, so the factor 2 restores the scale before the ratio is taken.
        const double measured = 20.0 * std::log10(2.0 * magnitude(outputSpectrum, M - j) / magnitude(spectrum, j));
        deepest = std::min(deepest, expected);
        // Below -100 dB single-precision rounding can outweigh the filter's own response, so there
        // the measurement just has to stay under a ceiling.
        if (expected > -100.0) {
            ++compared;
            ASSERT_NEAR(measured, expected, 1.0) << "bin " << j;
        } else {
            ASSERT_LT(measured, -95.0) << "bin " << j;
        }
    }
    // Of the 1869 bins visited, more than 1365 must have gone through the close comparison;
    // otherwise the looser branch could carry the test.
    EXPECT_GT(compared, M / 3);
    // Requires at least one bin where the computed response lies below -65 dB, so agreement with a
    // weak design is not enough.
    EXPECT_LT(deepest, -65.0);
}

// ---- channel conversion

struct ChannelCase {
    // Codes 0 to 3 stand for 1 << code channels. The source is built from in.size(), so in must
    // hold exactly as many values as inCode implies, or the input counts as mismatched.
    uint32_t inCode, outCode;
    std::vector<float> in;  // one frame
    std::vector<float> out; // the expected frame
};

TEST(ChannelConverter, MapsEveryChannelCount)
{
    // The cases show four rules. To mono, the channels are averaged: (1 + 2 + 3 + 6) / 4 = 3. From
    // mono, the sample is copied to every channel. Other narrowing keeps the first channels, and
    // other widening fills the new ones with zero.
    const ChannelCase cases[] = {
        {1, 0, {1.0f, 0.0f}, {0.5f}},
        {0, 2, {0.3f}, {0.3f, 0.3f, 0.3f, 0.3f}},
        {2, 1, {0.1f, 0.2f, 0.3f, 0.4f}, {0.1f, 0.2f}},
        {1, 2, {0.1f, -0.2f}, {0.1f, -0.2f, 0.0f, 0.0f}},
        {0, 1, {0.7f}, {0.7f, 0.7f}},
        {2, 0, {1.0f, 2.0f, 3.0f, 6.0f}, {3.0f}},
        {3, 0, {1, 2, 3, 4, 5, 6, 7, 8}, {4.5f}},
        {3, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4}},
        {1, 3, {1, 2}, {1, 2, 0, 0, 0, 0, 0, 0}},
    };
    for (const ChannelCase& k : cases) {
        SCOPED_TRACE(testing::Message() << k.inCode << " -> " << k.outCode);
        // The same frame is sent once as varying samples and once as a flagged constant; the
        // values must agree, and the flag must come out as it went in.
        for (bool constant : {false, true}) {
            Harness h(32);
            AudioOutport& source = h.audio(static_cast<uint32_t>(k.in.size()));
            if (constant)
                AudioBuffer::setConstantFrame(*source.buffer(), k.in.data());
            else
                setFrames(source, 32, [&](int32_t, uint32_t c) { return k.in[c]; });
            auto converter = h.build<ChannelConverterProcessor>({k.inCode}, {k.outCode});
            h.connect(*converter, 0, source);
            ASSERT_TRUE(h.run(*converter)) << "every combination has a callback";
            const AudioBuffer& out = *resolve(converter->getOutport(0));
            ASSERT_EQ(out.channels, k.out.size());
            EXPECT_EQ(out.isConstant(), constant);
            // The first and the last frame, so a conversion that stops short of the block's end is
            // caught.
            for (int32_t i : {0, 31})
                for (uint32_t c = 0; c < k.out.size(); ++c)
                    EXPECT_FLOAT_EQ(sampleAt(out, i, c), k.out[c]) << "frame " << i << ", channel " << c;
        }
    }
}

TEST(ChannelConverter, ConvertsBetweenSingleAndDoublePrecision)
{
    Harness h(16);
    Audio64Outport wide(16, 1);
    wide.buffer()->mode = 1;
    // Multiples of 0.25 this small are exact in both formats, so the narrowed samples can be
    // compared with ==.
    for (int32_t i = 0; i < 16; ++i)
        wide.buffer()->samples()[i] = 0.25 * i;
    // Code 4 is a single channel of doubles. Narrowing it to stereo follows the mono rule: both
    // channels receive the sample.
    auto narrow = h.build<ChannelConverterProcessor>({4}, {1});
    EXPECT_TRUE(narrow->hasWideInput());
    h.connect(*narrow, 0, wide);
    ASSERT_TRUE(h.run(*narrow));
    const AudioBuffer& out = *resolve(narrow->getOutport(0));
    for (int32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(sampleAt(out, i, 0), 0.25f * static_cast<float>(i));
        EXPECT_EQ(sampleAt(out, i, 1), 0.25f * static_cast<float>(i));
    }

    AudioOutport& stereo = h.audio(2);
    // Distinct channels make the averaging visible: frame 3 holds 3 and 1, which must come out as
    // 2.0. A converter that took the left channel alone would give 3.
    setFrames(stereo, 16, [](int32_t i, uint32_t c) { return c == 0 ? static_cast<float>(i) : 1.0f; });
    auto widen = h.build<ChannelConverterProcessor>({1}, {4});
    h.connect(*widen, 0, stereo);
    ASSERT_TRUE(h.run(*widen));
    const auto* doubles = static_cast<const Audio64Buffer*>(widen->getOutport(0)->resolveBuffer());
    ASSERT_NE(doubles, nullptr);
    EXPECT_EQ(doubles->bytesPerSample, 8);
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(doubles->samples()[i], (static_cast<double>(i) + 1.0) * 0.5);
}

TEST(ChannelConverter, AnUnconnectedInputGivesSilence)
{
    Harness h(16);
    auto converter = h.build<ChannelConverterProcessor>({0}, {2});
    ASSERT_TRUE(h.run(*converter));
    EXPECT_TRUE(isSilentConstant(*resolve(converter->getOutport(0))));
}

// ---- events

TEST(EventResampler, ScalesTimesByTheShiftDifference)
{
    struct Case {
        int32_t time, difference, expected;
    };
    // Positive differences shift left, negative ones right with the sign kept: 0x1000 by -4 is
    // 0x100. The largest and smallest int32 values pass unscaled, being markers and not times.
    // Other values are not saturated: 0x40000000 by 1 wraps to INT32_MIN.
    const Case cases[] = {
        {0x100, 1, 0x200},           {0x100, -1, 0x80},
        {0x100, 0, 0x100},           {0x100, 4, 0x1000},
        {0x1000, -4, 0x100},         {-0x200, -1, -0x100},
        {0x7FFFFFFF, 1, 0x7FFFFFFF}, {0x7FFFFFFF, -1, 0x7FFFFFFF},
        {INT32_MIN, 2, INT32_MIN},   {INT32_MIN, -3, INT32_MIN},
        {0x40000000, 1, INT32_MIN},
    };
    for (const Case& k : cases)
        EXPECT_EQ(EventResamplerProcessor::scaleTime(k.time, k.difference), k.expected)
            << k.time << " by " << k.difference;
}

TEST(EventResampler, CopiesTheEventsWithScaledTimes)
{
    Harness h;
    EventOutport& notes = h.events(12);
    auto resampler = h.build<EventResamplerProcessor>({12}, {12});
    h.connect(*resampler, 0, notes);
    pushNote(notes, 0x100, 60);
    pushNote(notes, 0x7FFFFFFF, 61);
    // Set before the block runs: -1 halves the times, so 0x100 becomes 0x80, while the marker
    // 0x7FFFFFFF comes through as it is.
    resampler->setShiftDifference(-1);
    ASSERT_TRUE(h.run(*resampler));
    EXPECT_EQ(times(resampler->getOutport(0)), (std::vector<int32_t>{0x80, 0x7FFFFFFF}));
    const auto* out = static_cast<const EventBuffer<NoteEvent>*>(resampler->getOutport(0)->resolveBuffer());
    const auto* in = static_cast<const EventBuffer<NoteEvent>*>(notes.buffer());
    ASSERT_NE(out, nullptr);
    // The time is the first four bytes of a record, so the comparison starts behind it and covers
    // the rest.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const std::byte*>(out->eventAt(0)) + 4,
                          reinterpret_cast<const std::byte*>(in->eventAt(0)) + 4, sizeof(NoteEvent) - 4),
              0)
        << "the records pass unchanged apart from their time";

    // The new block leaves one carried-over event in the input. Its time is a marker too, so it
    // must arrive unscaled even with a difference of 1.
    h.beginBlock();
    resampler->setShiftDifference(1);
    h.run(*resampler);
    EXPECT_EQ(times(resampler->getOutport(0)), (std::vector<int32_t>{EventTime::kCarriedOver}));
}

TEST(EventResampler, AnUnconnectedInputGivesNoEvents)
{
    Harness h;
    EventOutport& notes = h.events(12);
    auto resampler = h.build<EventResamplerProcessor>({12}, {12});
    h.connect(*resampler, 0, notes);
    pushNote(notes, 0x100, 60);
    // This run puts an event into the output, so the second one has to clear it; on a fresh output
    // the final check would prove nothing.
    h.run(*resampler);
    h.connect(*resampler, 0, nullptr);
    h.run(*resampler);
    EXPECT_TRUE(times(resampler->getOutport(0)).empty());
}

} // namespace
