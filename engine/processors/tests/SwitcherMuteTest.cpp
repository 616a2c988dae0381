// The audio switchers, the mute processor and the boolean attribute
// processor.
#include "engine/processors/AudioSwitcherProcessor.h"
#include "engine/processors/BoolAttributeProcessor.h"
#include "engine/processors/MuteProcessor.h"
#include "engine/processors/tests/ProcessorHarness.h"

#include "engine/graph/Arguments.h"

#include "gtest/gtest.h"

#include <cmath>

namespace {

using namespace processor_harness;

// A switcher between A = constant 1 and B = constant 2 (mono).
template <typename Switcher>
struct SwitcherRig {
    // Declared first because the initialisers below call it to build the switcher and the ports.
    // It is also destroyed last, after the switcher.
    Harness h;
    std::unique_ptr<Switcher> switcher = h.build<Switcher>({0, 0, 25}, {0});
    AudioOutport& a = h.audio(1);
    AudioOutport& b = h.audio(1);
    EventOutport& selector = h.events(25);

    // Inport 0 is A, taken while the selector is false; inport 1 is B, taken while it is true;
    // inport 2 is the selector.
    SwitcherRig()
    {
        setConstant(a, {1.0f});
        setConstant(b, {2.0f});
        h.connect(*switcher, 0, a);
        h.connect(*switcher, 1, b);
        h.connect(*switcher, 2, selector);
    }
    // Gives the port itself, for tests that ask where it forwards to; out() gives the buffer
    // behind it, for tests that read samples.
    const Outport* output() { return switcher->getOutport(0); }
    const AudioBuffer& out() { return *resolve(output()); }
};

TEST(AudioSwitcher, SelectorEventAtAFractionSwitchesFromTheNextFrame)
{
    SwitcherRig<AudioSwitcherProcessor> rig;
    pushBool(rig.selector, 0, false);
    // Times count 256 steps per frame. The change lies between frames 100 and 101, and frame 100
    // still belongs to A: the position is rounded up.
    pushBool(rig.selector, at(100.5), true); // 25728
    ASSERT_TRUE(rig.h.run(*rig.switcher));
    const AudioBuffer& out = rig.out();
    EXPECT_FALSE(out.isConstant());
    EXPECT_EQ(sampleAt(out, 100, 0), 1.0f);
    EXPECT_EQ(sampleAt(out, 101, 0), 2.0f);
    EXPECT_EQ(sampleAt(out, 255, 0), 2.0f);
}

TEST(AudioSwitcher, WithoutNewEventsForwardsTheSelectedSource)
{
    SwitcherRig<AudioSwitcherProcessor> rig;
    pushBool(rig.selector, 0, true);
    rig.h.run(*rig.switcher);
    rig.h.beginBlock(); // the selector only carries its last value over
    ASSERT_TRUE(rig.h.run(*rig.switcher));
    // Comparing addresses shows that the output points at B's port, not at a work buffer holding
    // the same samples.
    EXPECT_EQ(rig.output()->forward(), &rig.b);
    EXPECT_TRUE(rig.switcher->selection());
}

TEST(FadingAudioSwitcher, FirstValueJumpsAndALaterOneFadesOverTenMilliseconds)
{
    SwitcherRig<FadingAudioSwitcherProcessor> rig;
    pushBool(rig.selector, 0, true);
    rig.h.run(*rig.switcher);
    EXPECT_EQ(sampleAt(rig.out(), 0, 0), 2.0f) << "the first value applies without a fade";
    EXPECT_EQ(rig.switcher->increment(), 0.0f);

    rig.h.beginBlock();
    // Pushed after beginBlock(), so it is a new event of this block at frame 0 and starts a fade.
    // B being selected already is what makes it a change.
    pushBool(rig.selector, 0, false);
    int32_t fadeFrames = 0;
    // Four blocks are 1024 frames. The fade takes 256 frames of the first and about 224 of the
    // second, and the remaining blocks run idle.
    for (int block = 0; block < 4; ++block) {
        rig.h.run(*rig.switcher);
        // Resolved anew in each block, because the output moves from the work buffer to A's own
        // buffer once the fade is over.
        const AudioBuffer& out = rig.out();
        // A is 1 and B is 2, so a sample above 1 still contains some of B. Counting these frames
        // measures the length of the fade.
        for (int32_t i = 0; i < 256; ++i)
            if (sampleAt(out, i, 0) > 1.0f)
                ++fadeFrames;
        rig.h.beginBlock();
    }
    // 48000 / 99.99999 = 480 frames; the last one lands on A.
    EXPECT_NEAR(fadeFrames, 480, 2);
    EXPECT_EQ(rig.switcher->position(), 0.0f);
    EXPECT_EQ(rig.switcher->increment(), 0.0f);
    EXPECT_EQ(rig.output()->forward(), &rig.a) << "idle again: forwards without a copy";
}

TEST(FadingAudioSwitcher, TrueThenFalseInOneBlockFadesUpAndBackAndEndsIdle)
{
    SwitcherRig<FadingAudioSwitcherProcessor> rig;
    pushBool(rig.selector, 0, false);
    rig.h.run(*rig.switcher); // the jump
    rig.h.beginBlock();
    // Fades up for 50 frames, to 50 / 480 or about a tenth of the way, then turns round at frame
    // 60. The way back takes as many frames and ends near frame 110, well inside the block.
    pushBool(rig.selector, at(10), true);
    pushBool(rig.selector, at(60), false);
    rig.h.run(*rig.switcher);
    const AudioBuffer& out = rig.out();
    EXPECT_EQ(sampleAt(out, 9, 0), 1.0f);
    EXPECT_GT(sampleAt(out, 59, 0), 1.0f);
    EXPECT_LT(sampleAt(out, 59, 0), 2.0f);
    EXPECT_EQ(sampleAt(out, 255, 0), 1.0f);
    EXPECT_EQ(rig.switcher->position(), 0.0f);
    EXPECT_EQ(rig.switcher->increment(), 0.0f);
}

TEST(FadingAudioSwitcher, DeactivateTakesTheNextValueWithoutAFade)
{
    SwitcherRig<FadingAudioSwitcherProcessor> rig;
    pushBool(rig.selector, 0, false);
    rig.h.run(*rig.switcher);
    // After this the switcher behaves as it did before its first value: the next one is applied at
    // its own frame, so frame 2 is still A and frame 3 is fully B.
    rig.switcher->deactivate();
    // The first value of the block is the new one (a value carried over
    // would be the one taken at once).
    rig.selector.buffer()->clear();
    pushBool(rig.selector, at(3), true);
    rig.h.run(*rig.switcher);
    EXPECT_EQ(sampleAt(rig.out(), 2, 0), 1.0f);
    EXPECT_EQ(sampleAt(rig.out(), 3, 0), 2.0f);
}

// Half-way through a fade (240 of 480 frames) every channel is half A, half
// B: the two-channel loop and the loop for other widths.
class FadingSwitcherWidth : public ::testing::TestWithParam<uint32_t> {};

TEST_P(FadingSwitcherWidth, FadesEveryChannel)
{
    const uint32_t channels = GetParam();
    // Maps a width of 1, 2 or 4 channels to type code 0, 1 or 2.
    const uint32_t code = channels == 1 ? 0 : channels == 2 ? 1 : 2;
    Harness h;
    auto switcher = h.build<FadingAudioSwitcherProcessor>({code, code, 25}, {code});
    AudioOutport& a = h.audio(channels);
    AudioOutport& b = h.audio(channels);
    EventOutport& selector = h.events(25);
    setFrames(a, 256, [](int32_t, uint32_t) { return 0.0f; });
    // With A at zero and B at c + 1, the half-way sample of channel c is (c + 1) / 2, so a channel
    // mixed from the wrong source sample is noticed.
    setFrames(b, 256, [](int32_t, uint32_t c) { return static_cast<float>(c + 1); });
    h.connect(*switcher, 0, a);
    h.connect(*switcher, 1, b);
    h.connect(*switcher, 2, selector);
    pushBool(selector, 0, false);
    h.run(*switcher);
    h.beginBlock();
    pushBool(selector, 0, true);
    h.run(*switcher);
    const AudioBuffer& out = *resolve(switcher->getOutport(0));
    // Frame 239 is the 240th frame of a fade that began at frame 0, hence 240 / 480 = one half.
    for (uint32_t c = 0; c < channels; ++c)
        EXPECT_NEAR(sampleAt(out, 239, c), 0.5f * static_cast<float>(c + 1), 0.01f) << c;
}

INSTANTIATE_TEST_SUITE_P(FadingAudioSwitcher, FadingSwitcherWidth, ::testing::Values(1u, 2u, 4u));

// ---- Mute

TEST(Mute, OversampledBlocksFadeOverTwentyMillisecondsOfTheirRate)
{
    // The harness runs at the oversampled rate of 192000 Hz, and the mute is built with a shift of
    // 2, so a block is 256 << 2 = 1024 frames.
    Harness h(256, 48000.0 * 4);
    auto mute = h.build<MuteProcessor>({0, 25}, {0}, 2);
    AudioOutport& in = h.audio(1);
    EventOutport& gate = h.events(25);
    setConstant(in, {1.0f});
    h.connect(*mute, 0, in);
    h.connect(*mute, 1, gate);
    // Pushed before beginBlock(), so the run sees it as a carried-over value and mutes without a
    // fade. The false below is pushed after beginBlock() and therefore starts one.
    pushBool(gate, 0, true);
    h.beginBlock();
    h.run(*mute, 1024); // muted at once
    h.beginBlock();
    pushBool(gate, 0, false);
    h.run(*mute, 1024);
    const AudioBuffer& out = *resolve(mute->getOutport(0));
    EXPECT_EQ(out.frameCapacity, 1024) << "the work buffer has the block size << the shift";
    // The fade position after 1024 frames, about 0.267; the smoothstep of it is about 0.175. At a
    // rate of 48000 Hz the fade would already be over.
    const float x = 1024.0f * 49.999996f / 192000.0f;
    EXPECT_NEAR(sampleAt(out, 1023, 0), x * x * (3.0f - 2.0f * x), 1e-5f);
}

// Member order matters here too: the harness has to exist before the mute and the ports are built
// from it.
struct MuteRig {
    Harness h;
    std::unique_ptr<MuteProcessor> mute = h.build<MuteProcessor>({0, 25}, {0});
    AudioOutport& in = h.audio(1);
    EventOutport& gate = h.events(25);

    MuteRig()
    {
        setConstant(in, {0.5f});
        h.connect(*mute, 0, in);
        h.connect(*mute, 1, gate);
    }
    const Outport* output() { return mute->getOutport(0); }
    const AudioBuffer& out() { return *resolve(output()); }
    // Starts a new block and then runs it, so an event pushed before this call arrives as carried
    // over. Tests that need an event at a given frame call beginBlock(), push it and run the mute
    // themselves.
    void block()
    {
        h.beginBlock();
        h.run(*mute);
    }
};

TEST(Mute, EventAtAFractionAppliesFromItsFrame)
{
    MuteRig rig;
    pushBool(rig.gate, 0, false);
    rig.h.run(*rig.mute);
    rig.h.beginBlock();
    // The position is rounded down here, so frame 100 is already attenuated, whereas the plain
    // switcher rounds the same time up to frame 101.
    pushBool(rig.gate, at(100.5), true);
    rig.h.run(*rig.mute);
    const AudioBuffer& out = rig.out();
    EXPECT_EQ(sampleAt(out, 99, 0), 0.5f);
    EXPECT_LT(sampleAt(out, 100, 0), 0.5f) << "the fade starts at frame 100 (floor)";
    EXPECT_GT(sampleAt(out, 255, 0), 0.0f) << "a 20 ms fade outlasts the block";
}

TEST(Mute, FadesOutOverTwentyMillisecondsThenForwardsSilence)
{
    MuteRig rig;
    pushBool(rig.gate, 0, false);
    rig.block();
    EXPECT_EQ(rig.output()->forward(), &rig.in) << "playing and settled: the input is forwarded";
    rig.h.beginBlock();
    pushBool(rig.gate, 0, true);
    int32_t audible = 0;
    float last = 0.5f;
    bool monotonic = true;
    // The fade of 960 frames fills three blocks and 192 frames of the fourth. The fifth run then
    // finds the mute settled and forwarding silence, which ends the loop.
    for (int block = 0; block < 5; ++block) {
        rig.h.run(*rig.mute);
        if (rig.output()->forward() == AudioOutport::silentPort(1))
            break;
        for (int32_t i = 0; i < 256; ++i) {
            const float s = sampleAt(rig.out(), i, 0);
            // Compares with the sample before it, across block boundaries as well, so a jump back
            // up at the start of a block is caught.
            monotonic = monotonic && s <= last;
            last = s;
            if (s > 0.0f)
                ++audible;
        }
        rig.h.beginBlock();
    }
    EXPECT_TRUE(monotonic);
    EXPECT_NEAR(audible, 960, 2); // 48000 x 0.02
    // One more run shows that the mute stays on the silent port and does not restart.
    rig.h.run(*rig.mute);
    EXPECT_EQ(rig.output()->forward(), AudioOutport::silentPort(1));
}

TEST(Mute, SkippedBlockJumpsToTheTarget)
{
    MuteRig rig;
    pushBool(rig.gate, 0, false);
    rig.h.run(*rig.mute);
    rig.h.beginBlock();
    pushBool(rig.gate, 0, true);
    rig.h.run(*rig.mute); // fading out
    EXPECT_GT(sampleAt(rig.out(), 255, 0), 0.0f);
    // One block goes by without the mute being run. After such a gap the next run drops the
    // unfinished fade, which has done 256 of its 960 frames, and goes straight to silence.
    rig.h.skipBlock();
    rig.h.beginBlock();
    rig.h.run(*rig.mute);
    EXPECT_EQ(rig.output()->forward(), AudioOutport::silentPort(1));
}

TEST(Mute, FirstBlockJumpsToTheTarget)
{
    MuteRig rig;
    pushBool(rig.gate, 0, true);
    rig.block(); // the value arrives carried over: muted at once
    EXPECT_EQ(rig.output()->forward(), AudioOutport::silentPort(1));
}

// The input passes exactly when invert and muteInput are equal.
struct InvertCase {
    bool invert;
    bool muteInput;
    bool passes;
};

class MuteInvert : public ::testing::TestWithParam<InvertCase> {};

TEST_P(MuteInvert, SettledOutputFollowsMuteInputAndInvert)
{
    const InvertCase& c = GetParam();
    MuteRig rig;
    // Sent before the first block, so the jump to the target already takes the inversion into
    // account and no fade has to settle.
    rig.mute->handleMessage(MuteProcessor::kInvertMessage, Arguments::makeBool(c.invert).get());
    EXPECT_EQ(rig.mute->isInverted(), c.invert);
    pushBool(rig.gate, 0, c.muteInput);
    rig.block();
    EXPECT_EQ(rig.output()->forward(), c.passes ? static_cast<Outport*>(&rig.in) : AudioOutport::silentPort(1));
}

INSTANTIATE_TEST_SUITE_P(Mute, MuteInvert,
                         ::testing::Values(InvertCase{false, false, true}, InvertCase{false, true, false},
                                           InvertCase{true, true, true}, InvertCase{true, false, false}));

TEST(Mute, FadeIsASmoothstep)
{
    MuteRig rig;
    pushBool(rig.gate, 0, true);
    rig.block(); // muted
    rig.h.beginBlock();
    pushBool(rig.gate, 0, false);
    rig.h.run(*rig.mute);
    // Frame 9 is the tenth frame of the fade, so x is about 0.0104 and the expected sample about
    // 0.00016. A linear fade would give about 0.005, far outside the tolerance.
    const float x = 10.0f * 49.999996f / 48000.0f; // after 10 frames
    EXPECT_NEAR(sampleAt(rig.out(), 9, 0), 0.5f * x * x * (3.0f - 2.0f * x), 1e-6f);
}

TEST(Mute, WideWorkBuffersHaveNoCallback)
{
    Harness h;
    // For codes 2 and 3, four and eight channels, the mute offers an empty process callback;
    // stereo still gets a real one.
    for (uint32_t code : {2u, 3u}) {
        auto mute = h.build<MuteProcessor>({code, 25}, {code});
        EXPECT_TRUE(mute->processCallback().isEmpty());
    }
    auto stereo = h.build<MuteProcessor>({1, 25}, {1});
    EXPECT_FALSE(stereo->processCallback().isEmpty());
}

// ---- Boolean attribute

TEST(BoolAttribute, WritesItsValueThenIdlesUntilTheNext)
{
    Harness h;
    std::unique_ptr<ProcessorDescription> description =
        makeBoolAttributeProcessorDescription(PortTypeList(0), PortTypeList(1));
    EXPECT_EQ(description->creator, &ProcessorCreatorSingleton<BoolAttributeProcessor>::instance());
    EXPECT_EQ(description->oversamplingShift, 0);
    EXPECT_EQ(description->atom, nullptr);
    EXPECT_EQ(description->outportTypes.size(), 1u);
    std::unique_ptr<Processor> processor(description->creator->create(*description, VoiceInfo{}));
    processor->setParent(nullptr);
    // Before any message the output already holds one event, false at time 0, so a reader finds a
    // defined value.
    EXPECT_EQ(bools(processor->getOutport(0)), (std::vector<BoolAt>{{0, false}}));

    processor->handleMessage(BoolAttributeProcessor::kValueMessage, Arguments::makeBool(true).get());
    ASSERT_TRUE(h.run(*processor));
    // A written block holds two events: the old value as carried over, then the new one at time 0.
    EXPECT_EQ(bools(processor->getOutport(0)), (std::vector<BoolAt>{{EventTime::kCarriedOver, false}, {0, true}}));

    // With no new value, the run leaves just the carried-over event, disables the processor and
    // empties its callback.
    ASSERT_TRUE(h.run(*processor)); // nothing new: idles
    EXPECT_TRUE(processor->isDisabled());
    EXPECT_TRUE(processor->processCallback().isEmpty());
    EXPECT_EQ(bools(processor->getOutport(0)), (std::vector<BoolAt>{{EventTime::kCarriedOver, true}}));

    processor->handleMessage(BoolAttributeProcessor::kValueMessage, Arguments::makeBool(false).get());
    // A value message enables the processor again at once, before the next run.
    EXPECT_FALSE(processor->isDisabled());
    ASSERT_TRUE(h.run(*processor));
    EXPECT_EQ(bools(processor->getOutport(0)), (std::vector<BoolAt>{{EventTime::kCarriedOver, true}, {0, false}}));

    // The processor is still enabled from the last write. Had this message been taken as a value,
    // the run would write true and stay enabled; instead it finds nothing new and disables itself.
    processor->handleMessage(7, Arguments::makeBool(true).get()); // other ids are ignored
    ASSERT_TRUE(h.run(*processor));
    EXPECT_TRUE(processor->isDisabled());
}

} // namespace
