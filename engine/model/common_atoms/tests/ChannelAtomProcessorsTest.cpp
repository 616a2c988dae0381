// The processors of the channel and utility atoms, through the atom bench:
// their signal rules, their port signatures, and block-size independence.
#include "engine/model/common_atoms/ChannelAtomProcessors.h"

#include "testing/atoms/AtomBench.h"

#include "engine/graph/SilentProcessor.h"
#include "engine/processors/AudioSwitcherProcessor.h"
#include "engine/processors/BoolExpressionProcessor.h"
#include "engine/processors/MixerModuleProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace atom_bench;
using zrv::common_atoms::DeinterleaveProcessor;
using zrv::common_atoms::InterleaveProcessor;
using zrv::common_atoms::MultiplexerAtomProcessor;
using zrv::common_atoms::MuteAtomProcessor;
using zrv::common_atoms::StereoWidthAtomProcessor;
using zrv::common_atoms::VelocityAmpMultiplierAtomProcessor;

// Builds processors from port codes, runs them on the bench block by block, and compares their
// outports with the input or with a formula. Audio codes 0 to 3 stand for 1, 2, 4 and 8 channels,
// which is the shift here. The mute and multiplexer rigs keep a bench, a processor and its sources
// together, because their results depend on events and on state carried from block to block. The
// last section describes inputs by absolute sample, so that the same signal can be cut into blocks
// of any size and the outputs compared.
uint32_t channelsOf(uint32_t audioCode) { return 1u << audioCode; }

// A function of the absolute sample and channel alone, so a test can recompute any input value
// when checking. The phase offset of 0.7 per channel makes swapped channels show up.
float wave(int64_t sample, uint32_t c) { return std::sin(0.013f * static_cast<float>(sample) + 0.7f * c) * 0.8f; }

// Returns a reference to the outport's buffer, not a copy: running the processor again changes
// what an earlier result shows.
const AudioBuffer& out(Processor& p, uint32_t index = 0) { return *resolve(p.getOutport(index)); }

// ---- mute

struct MuteRig {
    // Declared first, because the ports and the connections made in the constructor come from it.
    AtomBench bench;
    uint32_t channels;
    std::unique_ptr<Processor> mute;
    AudioOutport& in;
    EventOutport& gate = bench.events(25);

    explicit MuteRig(uint32_t c)
        : channels(c),
          mute(DescriptionBuilder().in(audioCode(c)).in(25).out(audioCode(c)).make<MuteAtomProcessor>()),
          in(bench.audio(c))
    {
        bench.connect(*mute, 0, in);
        bench.connect(*mute, 1, gate);
        // Written once and reused in all blocks. The values are at least 1, so a zero in the
        // output can come from the mute but not from the input.
        setFrames(in, bench.blockSize(), [](int32_t i, uint32_t ch) { return 1.0f + static_cast<float>(i % 5) + ch; });
    }
    // One block with the mute events given (sample, value).
    bool block(std::initializer_list<std::pair<int32_t, bool>> events = {})
    {
        // The new block starts before the events are pushed, so they belong to it and those of the
        // previous block are no longer news.
        bench.beginBlock();
        for (const auto& [sample, value] : events)
            pushBool(gate, at(sample), value);
        return bench.run(*mute);
    }
    // A block the processor does not see, in which the mute changes.
    void missBlock(std::initializer_list<std::pair<int32_t, bool>> events)
    {
        bench.beginBlock();
        for (const auto& [sample, value] : events)
            pushBool(gate, at(sample), value);
        // The bench moves on without running the processor, which then finds a gap in the block
        // counter at its next run.
        bench.skipBlock();
    }
    float input(int32_t i, uint32_t c) const { return sampleAt(*in.buffer(), i, c); }
};

// Expects x in 0 to 1, which the caller ensures by clamping. It maps 0, 0.5 and 1 to themselves
// and is flat at both ends, so a fade starts and stops without a corner.
float smoothstep(float x) { return x * x * (3.0f - 2.0f * x); }

TEST(MuteAtom, InvertPassesTheSignalOnlyWhileTheMuteIsTrue)
{
    MuteRig rig(2);
    // Sent before the first block, so the rig's first gate value is already read the inverted way.
    rig.mute->handleMessage(MuteAtomProcessor::kInvertMessage, Arguments::makeBool(true).get());
    ASSERT_TRUE(rig.block({{0, false}}));
    EXPECT_TRUE(AudioBuffer::isSilent(out(*rig.mute), 256)) << "inverted: false mutes";
    // The gate turns true in a block the processor misses. The next run must jump to the new
    // state; a fade would make sample 0 differ from the input.
    rig.missBlock({{0, true}});
    ASSERT_TRUE(rig.block());
    for (int32_t i : {0, 100, 255})
        EXPECT_EQ(sampleAt(out(*rig.mute), i, 1), rig.input(i, 1)) << "true passes, at once after a skipped block";
}

TEST(MuteAtom, AChangeMidBlockStartsTheFadeAtItsSample)
{
    MuteRig rig(1);
    ASSERT_TRUE(rig.block({{0, false}}));
    ASSERT_TRUE(rig.block({{100, true}}));
    const AudioBuffer& o = out(*rig.mute);
    for (int32_t i = 0; i < 100; ++i)
        ASSERT_EQ(sampleAt(o, i, 0), rig.input(i, 0)) << i;
    // Just under 1/960 per sample, which makes a full fade about 960 samples, or 20 ms at 48 kHz.
    const float step = 49.999996f / 48000.0f;
    float x = 1.0f;
    for (int32_t i = 100; i < 256; ++i) {
        // The step is taken before the gain is applied, so sample 100 is already slightly reduced.
        // By sample 255, after 156 steps, x is about 0.8375 and the gain about 0.93.
        x = std::clamp(x - step, 0.0f, 1.0f);
        ASSERT_FLOAT_EQ(sampleAt(o, i, 0), rig.input(i, 0) * smoothstep(x)) << i;
    }
    EXPECT_GT(sampleAt(o, 255, 0), 0.0f) << "20 ms is longer than the rest of the block";
}

TEST(MuteAtom, ABlockCounterJumpAppliesTheStateAtOnce)
{
    MuteRig rig(2);
    ASSERT_TRUE(rig.block({{0, false}}));
    rig.missBlock({{0, true}}); // the counter advances by 2
    // No event is pushed here; the processor has to notice the jump in the counter and take the
    // gate's current value without a fade.
    ASSERT_TRUE(rig.block());
    EXPECT_TRUE(AudioBuffer::isSilent(out(*rig.mute), 256));
    // This block follows directly on the last one, so the change does fade. After 256 of about 960
    // steps x is near 0.27 and the gain near 0.18, between the two bounds checked below.
    ASSERT_TRUE(rig.block({{0, false}}));
    EXPECT_GT(sampleAt(out(*rig.mute), 255, 0), 0.0f) << "a change in the next block fades in";
    EXPECT_LT(sampleAt(out(*rig.mute), 255, 0), rig.input(255, 0));
}

// The parameter is the channel count, from which the rig derives the audio code.
class MuteChannels : public ::testing::TestWithParam<uint32_t> {};

TEST_P(MuteChannels, MutesEveryChannel)
{
    MuteRig rig(GetParam());
    ASSERT_TRUE(rig.block({{0, false}})) << "runs for every channel count";
    for (uint32_t c = 0; c < rig.channels; ++c)
        EXPECT_EQ(sampleAt(out(*rig.mute), 9, c), rig.input(9, c));
    // The mute falls on sample 10, so sample 9 is the last one that must be untouched.
    ASSERT_TRUE(rig.block({{10, true}}));
    for (uint32_t c = 0; c < rig.channels; ++c) {
        EXPECT_EQ(sampleAt(out(*rig.mute), 9, c), rig.input(9, c));
        EXPECT_LT(std::abs(sampleAt(out(*rig.mute), 200, c)), std::abs(rig.input(200, c))) << "fading, channel " << c;
    }
    // The fade covers 246 samples of the block before. Three more blocks bring it to 1014, past
    // the 960 it needs, so the fourth is silent from its first sample; after three the check would
    // come too early.
    for (int k = 0; k < 4; ++k)
        ASSERT_TRUE(rig.block());
    EXPECT_TRUE(AudioBuffer::isSilent(out(*rig.mute), 256)) << "muted after 20 ms";
    EXPECT_EQ(out(*rig.mute).channels, rig.channels);
}

INSTANTIATE_TEST_SUITE_P(ChannelCounts, MuteChannels, ::testing::Values(1u, 2u, 4u, 8u));

// ---- multiplexer

struct MultiplexerRig {
    AtomBench bench{64};
    std::unique_ptr<Processor> mux =
        DescriptionBuilder().in(24).in(audioCode(2), 3).out(audioCode(2)).make<MultiplexerAtomProcessor>();
    // Connected to inport 0, so signal input j sits on inport j + 1, while the selector's values
    // count the signals from 0.
    EventOutport& selector = bench.events(24);
    std::vector<AudioOutport*> inputs;

    MultiplexerRig()
    {
        bench.connect(*mux, 0, selector);
        for (uint32_t j = 0; j < 3; ++j) {
            inputs.push_back(&bench.audio(2));
            // Input j holds j + 1 on the left and the negative on the right, so one output sample
            // tells both the input and the channel it came from.
            setConstant(*inputs.back(), {static_cast<float>(j + 1), -static_cast<float>(j + 1)});
            bench.connect(*mux, j + 1, *inputs.back());
        }
    }
};

TEST(MultiplexerAtom, AValueOutsideTheInputsGivesSilence)
{
    // 3 is the first value past the three inputs, 5 lies further out and -1 lies below them.
    for (int32_t value : {5, 3, -1}) {
        MultiplexerRig rig;
        pushInt(rig.selector, 0, value);
        ASSERT_TRUE(rig.bench.run(*rig.mux));
        EXPECT_TRUE(AudioBuffer::isSilent(out(*rig.mux), 64)) << value;
        // The second block carries no event, so the out-of-range value has to hold from the first.
        // Its output must also be marked constant, which the event block need not be.
        rig.bench.beginBlock();
        ASSERT_TRUE(rig.bench.run(*rig.mux));
        EXPECT_TRUE(out(*rig.mux).isConstant()) << "no news: constant silence";
        EXPECT_TRUE(AudioBuffer::isSilent(out(*rig.mux), 64)) << value;
    }
}

TEST(MultiplexerAtom, AChangeSwitchesFromItsSample)
{
    MultiplexerRig rig;
    pushInt(rig.selector, 0, 0);
    ASSERT_TRUE(rig.bench.run(*rig.mux));
    EXPECT_EQ(sampleAt(out(*rig.mux), 40, 1), -1.0f) << "a new selector event: frame by frame";
    rig.bench.beginBlock();
    ASSERT_TRUE(rig.bench.run(*rig.mux));
    EXPECT_TRUE(out(*rig.mux).isConstant()) << "no news: the first input, constant, copied";
    EXPECT_EQ(sampleAt(out(*rig.mux), 40, 0), 1.0f);
    rig.bench.beginBlock();
    // Value 2 selects the third input, whose left channel is 3. Samples 0 to 16 still come from
    // the first input, so one block mixes two constant inputs and cannot be marked constant.
    pushInt(rig.selector, at(17), 2);
    ASSERT_TRUE(rig.bench.run(*rig.mux));
    const AudioBuffer& o = out(*rig.mux);
    EXPECT_FALSE(o.isConstant());
    for (int32_t i = 0; i < 64; ++i) {
        EXPECT_EQ(sampleAt(o, i, 0), i < 17 ? 1.0f : 3.0f) << i;
        EXPECT_EQ(sampleAt(o, i, 1), i < 17 ? -1.0f : -3.0f) << i;
    }
    rig.bench.beginBlock();
    ASSERT_TRUE(rig.bench.run(*rig.mux));
    EXPECT_TRUE(out(*rig.mux).isConstant());
    EXPECT_EQ(sampleAt(out(*rig.mux), 40, 0), 3.0f) << "the carried-over value holds";
}

TEST(MultiplexerAtom, AnUnconnectedSelectedInputIsSilent)
{
    MultiplexerRig rig;
    // Inport 2 carries signal input 1, the one selected on the next line.
    rig.bench.connect(*rig.mux, 2, nullptr);
    pushInt(rig.selector, 0, 1);
    ASSERT_TRUE(rig.bench.run(*rig.mux));
    EXPECT_TRUE(AudioBuffer::isSilent(out(*rig.mux), 64));
}

// ---- interleave and deinterleave

TEST(InterleaveAtom, ConstantInputsGiveAConstantFrame)
{
    AtomBench bench(32);
    auto interleave = DescriptionBuilder().in(0, 2).out(audioCode(2)).make<InterleaveProcessor>();
    AudioOutport& a = bench.audio(1);
    AudioOutport& b = bench.audio(1);
    setConstant(a, {0.25f});
    setConstant(b, {-0.5f});
    bench.connect(*interleave, 0, a);
    bench.connect(*interleave, 1, b);
    ASSERT_TRUE(bench.run(*interleave));
    const AudioBuffer& o = out(*interleave);
    EXPECT_TRUE(o.isConstant());
    // The first eight floats of a constant buffer must repeat the frame, here four times two
    // channels. Checking the first frame alone would miss a buffer filled only in part.
    EXPECT_EQ(std::vector<float>(o.samples(), o.samples() + 8),
              (std::vector<float>{0.25f, -0.5f, 0.25f, -0.5f, 0.25f, -0.5f, 0.25f, -0.5f}));

    auto deinterleave = DescriptionBuilder().in(audioCode(2)).out(0, 2).make<DeinterleaveProcessor>();
    bench.connect(*deinterleave, 0, interleave->getOutport(0));
    ASSERT_TRUE(bench.run(*deinterleave));
    for (uint32_t j = 0; j < 2; ++j) {
        const AudioBuffer& part = out(*deinterleave, j);
        EXPECT_TRUE(part.isConstant());
        // A mono constant also fills eight floats, all with the same value.
        EXPECT_EQ(std::vector<float>(part.samples(), part.samples() + 8),
                  std::vector<float>(8, j == 0 ? 0.25f : -0.5f));
    }
}

// The parameter is the number of mono signals, equal to the channels of the interleaved port.
class InterleaveChannels : public ::testing::TestWithParam<uint32_t> {};

TEST_P(InterleaveChannels, DeinterleaveInvertsInterleave)
{
    const uint32_t n = GetParam();
    for (const bool withConstant : {false, true}) {
        // 37 is no multiple of 2, 4 or 8, so a routine that takes several frames at a time has to
        // deal with a remainder.
        AtomBench bench(37);
        auto interleave = DescriptionBuilder().in(0, n).out(audioCode(n)).make<InterleaveProcessor>();
        auto deinterleave = DescriptionBuilder().in(audioCode(n)).out(0, n).make<DeinterleaveProcessor>();
        for (uint32_t j = 0; j < n; ++j) {
            AudioOutport& source = bench.audio(1);
            // The constant input has to be spread over all frames when it meets inputs that vary,
            // and the combined output must not be marked constant because of it.
            if (withConstant && j == 1)
                setConstant(source, {0.125f}); // one constant input among per-sample ones
            else
                setFrames(source, 37, [j](int32_t i, uint32_t) { return wave(i, j); });
            bench.connect(*interleave, j, source);
        }
        bench.connect(*deinterleave, 0, interleave->getOutport(0));
        // The interleaver runs first, since the deinterleaver reads its outport in the same block.
        ASSERT_TRUE(bench.run(*interleave));
        ASSERT_TRUE(bench.run(*deinterleave));
        const AudioBuffer& frames = out(*interleave);
        EXPECT_FALSE(frames.isConstant());
        for (uint32_t j = 0; j < n; ++j)
            for (int32_t i = 0; i < 37; ++i) {
                const float expected = withConstant && j == 1 ? 0.125f : wave(i, j);
                // Checking the frames between the two processors keeps a pair of matching
                // mistakes, such as the same channel swap in both, from cancelling out.
                ASSERT_EQ(sampleAt(frames, i, j), expected) << "frame " << i << ", channel " << j;
                ASSERT_EQ(sampleAt(out(*deinterleave, j), i, 0), expected) << "output " << j << ", frame " << i;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(ChannelCounts, InterleaveChannels, ::testing::Values(2u, 4u, 8u));

TEST(InterleaveAtom, ChannelsWithoutAnInputAreZero)
{
    AtomBench bench(8);
    // One mono input feeds a four-channel outport, so channels 1 to 3 have no source and must be
    // written as zero, not left with old contents.
    auto interleave = DescriptionBuilder().in(0).out(audioCode(4)).make<InterleaveProcessor>();
    AudioOutport& a = bench.audio(1);
    setFrames(a, 8, [](int32_t i, uint32_t) { return static_cast<float>(i + 1); });
    bench.connect(*interleave, 0, a);
    ASSERT_TRUE(bench.run(*interleave));
    for (uint32_t c = 1; c < 4; ++c)
        EXPECT_EQ(sampleAt(out(*interleave), 5, c), 0.0f);
    EXPECT_EQ(sampleAt(out(*interleave), 5, 0), 6.0f);

    // Three outputs over a two-channel input: output 1 carries the right channel, 3 + 0.5 at frame
    // 3, and output 2 has no channel to take.
    auto deinterleave = DescriptionBuilder().in(audioCode(2)).out(0, 3).make<DeinterleaveProcessor>();
    AudioOutport& pair = bench.audio(2);
    setFrames(pair, 8, [](int32_t i, uint32_t c) { return static_cast<float>(i) + 0.5f * c; });
    bench.connect(*deinterleave, 0, pair);
    ASSERT_TRUE(bench.run(*deinterleave));
    EXPECT_EQ(sampleAt(out(*deinterleave, 1), 3, 0), 3.5f);
    EXPECT_TRUE(AudioBuffer::isSilent(out(*deinterleave, 2), 8)) << "an output past the input's channels";
}

// ---- stereo width and velocity

TEST(StereoWidthAtom, WidthZeroMakesMonoAndOneKeepsTheSignal)
{
    // Width 0 leaves the mid signal on both sides, 1 restores the input, and 2 doubles the side
    // signal.
    for (float width : {0.0f, 1.0f, 2.0f}) {
        AtomBench bench(16);
        auto stereo = DescriptionBuilder().in(1).in(1).out(1).make<StereoWidthAtomProcessor>();
        AudioOutport& x = bench.audio(2);
        AudioOutport& w = bench.audio(2);
        setFrames(x, 16, [](int32_t i, uint32_t c) { return wave(i, c); });
        setConstant(w, {width, width});
        bench.connect(*stereo, 0, x);
        bench.connect(*stereo, 1, w);
        ASSERT_TRUE(bench.run(*stereo));
        for (int32_t i = 0; i < 16; ++i) {
            const float l = wave(i, 0);
            const float r = wave(i, 1);
            const float m = (l + r) * 0.5f;
            // The comparison below is exact, so these operations follow an order that rounds as
            // the processor does. Regrouping the factors could change the last bit and fail the
            // test.
            const float s = (l - r) * width * 0.5f;
            ASSERT_EQ(sampleAt(out(*stereo), i, 0), m + s) << width;
            ASSERT_EQ(sampleAt(out(*stereo), i, 1), m - s) << width;
            // Even at width 1 the halves are added back with rounding, so the result is close to
            // the input but need not equal it.
            if (width == 1.0f) {
                ASSERT_NEAR(sampleAt(out(*stereo), i, 0), l, 1e-6f);
            }
        }
    }
}

TEST(StereoWidthAtom, SilenceMonoAndChannelPairs)
{
    AtomBench bench(16);
    auto stereo = DescriptionBuilder().in(1).in(1).out(1).make<StereoWidthAtomProcessor>();
    ASSERT_TRUE(bench.run(*stereo)) << "unconnected: silence in";
    EXPECT_TRUE(out(*stereo).isConstant());
    EXPECT_TRUE(AudioBuffer::isSilent(out(*stereo), 16));

    auto mono = DescriptionBuilder().in(0).in(0).out(0).make<StereoWidthAtomProcessor>();
    AudioOutport& x = bench.audio(1);
    setFrames(x, 16, [](int32_t i, uint32_t) { return wave(i, 0); });
    // The width inport stays unconnected. For a pair that would mean width 0 and a mono sum, but a
    // single channel has no partner and passes through.
    bench.connect(*mono, 0, x);
    ASSERT_TRUE(bench.run(*mono));
    EXPECT_EQ(sampleAt(out(*mono), 7, 0), wave(7, 0)) << "one channel passes unchanged";

    auto quad = DescriptionBuilder().in(2).in(2).out(2).make<StereoWidthAtomProcessor>();
    AudioOutport& x4 = bench.audio(4);
    // Width 0 averages each pair by itself: 1 and 0 give 0.5, and 0.5 and 0.25 give 0.375. An
    // average over all four channels would give 0.4375.
    setConstant(x4, {1.0f, 0.0f, 0.5f, 0.25f});
    bench.connect(*quad, 0, x4);
    ASSERT_TRUE(bench.run(*quad)) << "width 0 (unconnected): each pair mono";
    const AudioBuffer& o = out(*quad);
    EXPECT_TRUE(o.isConstant());
    EXPECT_EQ(std::vector<float>(o.samples(), o.samples() + 4), (std::vector<float>{0.5f, 0.5f, 0.375f, 0.375f}));
}

TEST(VelocityAmpMultiplierAtom, HalfVelocityOverTwentyFourDecibelsIsMinusTwelve)
{
    AtomBench bench(32);
    auto velocity = DescriptionBuilder().in(1).in(0).in(0).out(1).make<VelocityAmpMultiplierAtomProcessor>();
    AudioOutport& x = bench.audio(2);
    AudioOutport& v = bench.audio(1);
    AudioOutport& r = bench.audio(1);
    setConstant(x, {1.0f, -0.5f});
    // The gain in decibels is velocity minus 1, times the range: (0.5 - 1) * 24 = -12 dB.
    setConstant(v, {0.5f});
    setConstant(r, {24.0f});
    bench.connect(*velocity, 0, x);
    bench.connect(*velocity, 1, v);
    bench.connect(*velocity, 2, r);
    ASSERT_TRUE(bench.run(*velocity));
    EXPECT_TRUE(out(*velocity).isConstant()) << "constant in, constant out";
    const float minus12dB = 0.2511886432f; // 10^(-12/20)
    EXPECT_NEAR(sampleAt(out(*velocity), 0, 0), minus12dB, 1e-5f);
    EXPECT_NEAR(sampleAt(out(*velocity), 0, 1), -0.5f * minus12dB, 1e-5f) << "the mono gain on both channels";

    // A velocity that varies must clear the constant mark, although signal and range are still
    // constant.
    setFrames(v, 32, [](int32_t i, uint32_t) { return static_cast<float>(i) / 31.0f; });
    ASSERT_TRUE(bench.run(*velocity));
    EXPECT_FALSE(out(*velocity).isConstant());
    for (int32_t i : {0, 15, 31}) {
        // Frame 0 has velocity 0 and gives -24 dB, a gain of about 0.063 and not silence. Frame 15
        // gives about 0.24 and frame 31 gives 1.
        const double gain = std::pow(10.0, (i / 31.0 - 1.0) * 24.0 / 20.0);
        // The tolerance has an absolute and a relative part, so it stays meaningful for the small
        // gains at the start of the ramp.
        EXPECT_NEAR(sampleAt(out(*velocity), i, 0), gain, 1e-6 + gain * 1e-5) << i;
        EXPECT_NEAR(sampleAt(out(*velocity), i, 1), -0.5 * gain, 1e-6 + gain * 1e-5) << i;
    }
}

// ---- the library processors as the atoms use them

TEST(LibraryAtomProcessors, AmpAndPanSwitcherAndBooleanGates)
{
    AtomBench bench(16);
    // Three mono inports and one event inport. Only the first two are connected, so the pan falls
    // back to its unconnected value and the expected gain includes mixerPanGain.
    auto amp = DescriptionBuilder().in(0, 3).in(24).out(1).make<MixerModuleProcessor>();
    AudioOutport& signal = bench.audio(1);
    AudioOutport& gain = bench.audio(1);
    setConstant(signal, {1.0f});
    setConstant(gain, {0.5f});
    bench.connect(*amp, 0, signal);
    bench.connect(*amp, 1, gain);
    ASSERT_TRUE(bench.run(*amp)) << "the pan-mode inport may stay unconnected";
    EXPECT_FLOAT_EQ(sampleAt(out(*amp), 3, 0), 0.5f * mixerPanGain(1.0f));

    auto switcher = DescriptionBuilder().in(0, 2).in(25).out(0).make<FadingAudioSwitcherProcessor>();
    AudioOutport& b = bench.audio(1);
    setConstant(b, {2.0f});
    EventOutport& select = bench.events(25);
    bench.connect(*switcher, 0, signal);
    bench.connect(*switcher, 1, b);
    bench.connect(*switcher, 2, select);
    // The first event the switcher sees sets its state directly. A fade from input 0 would give a
    // value between 1 and 2 at sample 5.
    pushBool(select, 0, true);
    ASSERT_TRUE(bench.run(*switcher));
    EXPECT_EQ(sampleAt(out(*switcher), 5, 0), 2.0f) << "true selects input 1, at once at first";

    for (const bool isAnd : {true, false}) {
        std::unique_ptr<Processor> gate = isAnd ? DescriptionBuilder().in(25, 2).out(25).makeWith<BoolAndProcessor>()
                                                : DescriptionBuilder().in(25, 2).out(25).makeWith<BoolOrProcessor>();
        EventOutport& a = bench.events(25);
        EventOutport& c = bench.events(25);
        EXPECT_TRUE(gate->processCallback().isEmpty()) << "unconnected";
        EXPECT_TRUE(bools(gate->getOutport(0)).empty()) << "an empty callback leaves no stale events";
        bench.connect(*gate, 0, a);
        bench.connect(*gate, 1, c);
        // Connecting the inputs already puts the current result on the outport, so a reader
        // connected later finds a value before the first run.
        EXPECT_EQ(bools(gate->getOutport(0)), (std::vector<BoolAt>{{0, false}})) << "the current result";
        pushBool(a, at(2), true);
        pushBool(c, at(5), false);
        ASSERT_TRUE(bench.run(*gate));
        // Both start from a carried-over false. For the or, a turns true at sample 2 and stays so;
        // the false pushed to c at sample 5 changes neither result, so it must not produce an
        // event.
        const std::vector<BoolAt> expected = isAnd
                                                 ? std::vector<BoolAt>{{EventTime::kCarriedOver, false}}
                                                 : std::vector<BoolAt>{{EventTime::kCarriedOver, false}, {at(2), true}};
        EXPECT_EQ(bools(gate->getOutport(0)), expected) << (isAnd ? "and" : "or");
    }
}

// ---- port signatures

TEST(ChannelAtomSignatures, DescriptionsThatDoNotFitGiveSilentProcessors)
{
    AtomBench bench(16);
    struct Case {
        const char* what;
        // Returns the base type, because a description that does not fit yields a SilentProcessor
        // in place of the class asked for.
        std::function<std::unique_ptr<Processor>()> make;
    };
    const Case cases[] = {
        {"mute without its gate", [] { return DescriptionBuilder().in(1).out(1).makeWith<MuteAtomProcessor>(); }},
        {"mute gate read as audio",
         [] { return DescriptionBuilder().in(1).in(1).out(1).makeWith<MuteAtomProcessor>(); }},
        {"amp and pan with an event signal",
         [] { return DescriptionBuilder().in(12).in(0, 2).out(1).makeWith<MixerModuleProcessor>(); }},
        {"switcher without a selector",
         [] { return DescriptionBuilder().in(0, 2).out(0).makeWith<FadingAudioSwitcherProcessor>(); }},
        {"and over three inputs", [] { return DescriptionBuilder().in(25, 3).out(25).makeWith<BoolAndProcessor>(); }},
        {"or over audio", [] { return DescriptionBuilder().in(0, 2).out(25).makeWith<BoolOrProcessor>(); }},
        {"interleave of events", [] { return DescriptionBuilder().in(25).out(1).makeWith<InterleaveProcessor>(); }},
        {"interleave into two outports",
         [] { return DescriptionBuilder().in(0, 2).out(1, 2).makeWith<InterleaveProcessor>(); }},
        {"deinterleave without input", [] { return DescriptionBuilder().out(0, 2).makeWith<DeinterleaveProcessor>(); }},
        {"multiplexer selecting by audio",
         [] { return DescriptionBuilder().in(0, 3).out(0).makeWith<MultiplexerAtomProcessor>(); }},
        {"multiplexer with an event input",
         [] { return DescriptionBuilder().in(24).in(0).in(12).out(0).makeWith<MultiplexerAtomProcessor>(); }},
        {"stereo width without width",
         [] { return DescriptionBuilder().in(1).out(1).makeWith<StereoWidthAtomProcessor>(); }},
        {"velocity without its outport",
         [] { return DescriptionBuilder().in(0, 3).makeWith<VelocityAmpMultiplierAtomProcessor>(); }},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<Processor> p = c.make();
        EXPECT_NE(dynamic_cast<SilentProcessor*>(p.get()), nullptr) << c.what;
        EXPECT_TRUE(p->processCallback().isEmpty()) << c.what;
        // Without inports, whoever wires the processor by its description's indices has nothing to
        // attach to, so callers must look at the count first.
        EXPECT_EQ(p->getInportCount(), 0u) << c.what << ": nothing to connect";
    }
}

// ---- block-size independence

// Inputs of a rig: audio as a function of the absolute sample, or events at
// absolute samples.
struct Feed {
    // Codes up to 3 are audio and use the function below; other codes are events and use the value
    // list.
    uint32_t code;
    // Takes the absolute sample and the channel, so its result does not depend on where a block
    // begins.
    std::function<float(int64_t, uint32_t)> audio;
    std::vector<std::pair<int64_t, int32_t>> values; // boolean inputs: 0 or 1
};

// Returns a maker and not a finished rig, so each block size can start on its own bench with a new
// processor and no state left from an earlier run. The order of feeds is the order of the inports.
RigMaker rigOf(std::function<std::unique_ptr<Processor>()> make, std::vector<Feed> feeds)
{
    return [make = std::move(make), feeds = std::move(feeds)](AtomBench& bench) {
        RunnerRig rig;
        rig.processor = make();
        std::vector<Outport*> sources;
        for (uint32_t k = 0; k < feeds.size(); ++k) {
            // The casts bring two unrelated port types to the common base, so one list can hold
            // both; the code is checked again before casting back.
            Outport* source = feeds[k].code <= 3 ? static_cast<Outport*>(&bench.audio(channelsOf(feeds[k].code)))
                                                 : &bench.events(feeds[k].code);
            sources.push_back(source);
            bench.connect(*rig.processor, k, source);
        }
        // Feeds and sources are captured by copy, because the rig is used after this function has
        // returned. The sources are plain pointers to ports that belong to the bench, so the bench
        // must outlive the rig.
        rig.feed = [feeds, sources](int64_t start, int32_t frames) {
            for (size_t k = 0; k < feeds.size(); ++k) {
                const Feed& f = feeds[k];
                if (f.code <= 3) {
                    setFrames(*static_cast<AudioOutport*>(sources[k]), frames,
                              [&](int32_t i, uint32_t c) { return f.audio(start + i, c); });
                    continue;
                }
                for (const auto& [sample, value] : f.values) {
                    // Blocks do not overlap, so an event falls into one block whatever the size,
                    // and none is pushed twice.
                    if (sample < start || sample >= start + frames)
                        continue;
                    auto& port = *static_cast<EventOutport*>(sources[k]);
                    // Event times count 256ths of a sample from the start of the block. In blocks
                    // of 64, the event at sample 333 falls in the block starting at 320 and gets
                    // the time 13 * 256 = 3328.
                    const auto time = static_cast<int32_t>(sample - start) << 8;
                    if (f.code == 25)
                        pushBool(port, time, value != 0);
                    else
                        pushInt(port, time, value);
                }
            }
        };
        return rig;
    };
}

Feed audioFeed(uint32_t code, float scale = 1.0f)
{
    // Each channel is also shifted by 31 samples, so channels differ by more than the phase built
    // into wave.
    return {code, [scale](int64_t s, uint32_t c) { return wave(s + 31 * c, c) * scale; }, {}};
}

TEST(ChannelAtoms, EveryAtomIsBlockSizeIndependent)
{
    // Blocks of 1 put each event at a block's start, 7 divides none of the powers of two, and 512
    // puts several events inside one block.
    const std::vector<std::vector<int32_t>> sizes{{1}, {7}, {64}, {512}, randomBlockSizes(80, 1024, 300)};
    // The false at 333 comes 233 samples after the true at 100, well inside a 20 ms mute fade at
    // 48 kHz, so the fade turns round halfway and its position must survive the block borders.
    const std::vector<std::pair<int64_t, int32_t>> gate{{0, 0}, {100, 1}, {333, 0}, {900, 1}};
    struct Case {
        const char* name;
        RigMaker rig;
    };
    // Each case lists its feeds in inport order. The multiplexer's selector takes values outside
    // its three inputs (5 and -1) and changes on neighbouring samples, 300 and 301, then 700 and
    // 701, so a silent stretch lasts a single sample.
    const Case cases[] = {
        {"amp and pan",
         rigOf([] { return DescriptionBuilder().in(1).in(0, 2).in(24).out(1).makeWith<MixerModuleProcessor>(); },
               {audioFeed(1), {0, [](int64_t s, uint32_t) { return 0.5f + 0.4f * wave(s, 0); }, {}}, audioFeed(0)})},
        {"audio switcher",
         rigOf([] { return DescriptionBuilder().in(1, 2).in(25).out(1).makeWith<FadingAudioSwitcherProcessor>(); },
               {audioFeed(1), audioFeed(1, -0.5f), {25, {}, gate}})},
        {"mute", rigOf([] { return DescriptionBuilder().in(1).in(25).out(1).makeWith<MuteAtomProcessor>(); },
                       {audioFeed(1), {25, {}, gate}})},
        {"mute, eight channels",
         rigOf([] { return DescriptionBuilder().in(3).in(25).out(3).makeWith<MuteAtomProcessor>(); },
               {audioFeed(3), {25, {}, gate}})},
        {"interleave", rigOf([] { return DescriptionBuilder().in(0, 2).out(1).makeWith<InterleaveProcessor>(); },
                             {audioFeed(0), audioFeed(0, 0.3f)})},
        {"deinterleave",
         rigOf([] { return DescriptionBuilder().in(2).out(0, 4).makeWith<DeinterleaveProcessor>(); }, {audioFeed(2)})},
        {"multiplexer",
         rigOf([] { return DescriptionBuilder().in(24).in(1, 3).out(1).makeWith<MultiplexerAtomProcessor>(); },
               {{24, {}, {{0, 0}, {17, 2}, {300, 5}, {301, 1}, {700, -1}, {701, 0}}},
                audioFeed(1),
                audioFeed(1, 0.5f),
                audioFeed(1, -1.0f)})},
        {"stereo width", rigOf([] { return DescriptionBuilder().in(1, 2).out(1).makeWith<StereoWidthAtomProcessor>(); },
                               {audioFeed(1), {1, [](int64_t s, uint32_t) { return 1.0f + wave(s, 0); }, {}}})},
        {"velocity amp multiplier",
         rigOf([] { return DescriptionBuilder().in(1).in(0, 2).out(1).makeWith<VelocityAmpMultiplierAtomProcessor>(); },
               {audioFeed(1),
                {0, [](int64_t s, uint32_t) { return 0.5f + 0.5f * wave(s, 0); }, {}},
                {0, [](int64_t, uint32_t) { return 24.0f; }, {}}})},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(sameInAnyBlockSize(c.rig, 1024, sizes)) << c.name;

    // The boolean gates: their outport carries events, which the runner
    // compares as the value in force at every sample.
    for (const bool isAnd : {true, false}) {
        // Turns the outport's events into one value per sample. The event lists themselves cannot
        // be compared, because each block may begin with a carried-over value and so their number
        // depends on the block size.
        auto gates = [isAnd](int32_t blockSize) {
            std::vector<int32_t> values;
            AtomBench bench(1024);
            std::unique_ptr<Processor> processor =
                isAnd ? DescriptionBuilder().in(25, 2).out(25).makeWith<BoolAndProcessor>()
                      : DescriptionBuilder().in(25, 2).out(25).makeWith<BoolOrProcessor>();
            EventOutport& a = bench.events(25);
            EventOutport& b = bench.events(25);
            bench.connect(*processor, 0, a);
            bench.connect(*processor, 1, b);
            // With these events the and is true from 200 to 399 and from 401 to 799, with a gap of
            // one sample at 400. The or is true from 3 to the end, since b covers that gap.
            const std::vector<std::pair<int64_t, bool>> ea{{3, true}, {400, false}, {401, true}};
            const std::vector<std::pair<int64_t, bool>> eb{{0, false}, {200, true}, {800, false}};
            // Declared outside the block loop, so a block without events goes on with the last
            // value.
            bool value = false;
            for (int64_t start = 0; start < 1024; start += blockSize) {
                bench.beginBlock();
                for (const auto& [s, v] : ea)
                    if (s >= start && s < start + blockSize)
                        pushBool(a, static_cast<int32_t>(s - start) << 8, v);
                for (const auto& [s, v] : eb)
                    if (s >= start && s < start + blockSize)
                        pushBool(b, static_cast<int32_t>(s - start) << 8, v);
                bench.run(*processor, blockSize);
                std::vector<BoolAt> events = bools(processor->getOutport(0));
                size_t k = 0;
                for (int32_t i = 0; i < blockSize; ++i) {
                    // Takes in all events up to and including sample i before storing its value,
                    // so of several at the same time the last one counts.
                    for (; k < events.size() && events[k].time <= at(i); ++k)
                        value = events[k].value;
                    values.push_back(value ? 1 : 0);
                }
            }
            return values;
        };
        // One block of 1024 is the reference. The sizes tried against it divide 1024, so each run
        // ends on the same sample and gives the same number of values.
        const std::vector<int32_t> whole = gates(1024);
        for (int32_t size : {1, 64, 512})
            EXPECT_EQ(gates(size), whole) << (isAnd ? "and" : "or") << " in blocks of " << size;
    }
}

} // namespace
