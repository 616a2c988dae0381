// The mixer module: pan law, shortcuts for constant inputs and the
// crossfader assignments.
#include "engine/processors/MixerModuleProcessor.h"
#include "engine/processors/tests/ProcessorHarness.h"

#include "gtest/gtest.h"

#include <optional>
#include <vector>

namespace {

using namespace processor_harness;

// How an input is fed: a constant block, or a per-sample block whose every
// frame has the same value (which defeats the constant shortcuts).
struct Feed {
    float value;
    // True writes the value into all 256 frames; false sets the block as a constant.
    bool perSample;
};

Feed constant(float value) { return {value, false}; }
Feed perSample(float value) { return {value, true}; }

// One row of the table. The kind of feed matters as much as the value: with a stereo signal a
// constant pan of 0 gives a gain of exactly 1, a per-sample pan of 0 gives 1.0001561. A mono
// signal gets the pan law even with a constant 0.
struct MixerCase {
    const char* name;
    bool stereoInput;
    Feed signal;
    Feed gain;
    // From -1 to 1. The gains of left and right are g(2) and g(0) at -1, g(1) on both sides at 0,
    // and g(0) and g(2) at 1.
    Feed pan;
    std::optional<int32_t> assignment; // inport 3 connected with this value
    float crossfader;                  // w for every frame
    // The expected value of the left channel, the same for the whole block since no feed changes
    // within it.
    float left;
    float right;
    // Whether the output must be marked constant: true in the rows with a constant zero signal,
    // and where a constant stereo signal meets constant gain and a constant pan of 0.
    bool constantOutput;
};

class MixerTable : public ::testing::TestWithParam<MixerCase> {};

// Fills a port as the row asks. The constant branch knows one and two channels; the per-sample
// branch works for any width.
void feed(AudioOutport& port, const Feed& f)
{
    const uint32_t channels = port.buffer()->channels;
    if (f.perSample) {
        setFrames(port, 256, [&](int32_t, uint32_t) { return f.value; });
    } else if (channels == 2) {
        setConstant(port, {f.value, f.value});
    } else {
        setConstant(port, {f.value});
    }
}

TEST_P(MixerTable, MixesOneBlock)
{
    const MixerCase& c = GetParam();
    Harness h;
    // The inports are signal, gain, pan and assignment. The signal code is 1 for stereo and 0 for
    // mono, and the 24 agrees with the event port made below.
    auto mixer = h.build<MixerModuleProcessor>({c.stereoInput ? 1u : 0u, 0, 0, 24}, {1});
    AudioOutport& signal = h.audio(c.stereoInput ? 2 : 1);
    AudioOutport& gain = h.audio(1);
    AudioOutport& pan = h.audio(1);
    EventOutport& assignment = h.events(24);
    feed(signal, c.signal);
    feed(gain, c.gain);
    feed(pan, c.pan);
    h.connect(*mixer, 0, signal);
    h.connect(*mixer, 1, gain);
    h.connect(*mixer, 2, pan);
    // Without an assignment inport 3 stays unconnected, which the mixer allows, and the crossfader
    // has no say in the result.
    if (c.assignment) {
        pushInt(assignment, 0, *c.assignment);
        h.connect(*mixer, 3, assignment);
    }
    // The time structure keeps a bare pointer to these values, so the vector has to live until the
    // run is over.
    const std::vector<float> crossfader(256, c.crossfader);
    h.time().crossfader = crossfader.data();

    ASSERT_TRUE(h.run(*mixer));
    const AudioBuffer& out = *resolve(mixer->getOutport(0));
    EXPECT_EQ(out.channels, 2u);
    // Checked apart from the samples: an output with the right values but the wrong mark would
    // mislead whoever reads it next.
    EXPECT_EQ(out.isConstant(), c.constantOutput);
    // The first frame, one in the middle and the last, so a loop that stops short of the block's
    // end is noticed.
    for (int32_t frame : {0, 100, 255}) {
        // The tolerance of 1e-6 is fine enough to tell 1 from 1.0001561, and so whether the pan
        // law was applied or skipped.
        EXPECT_NEAR(sampleAt(out, frame, 0), c.left, 1e-6f) << "frame " << frame;
        EXPECT_NEAR(sampleAt(out, frame, 1), c.right, 1e-6f) << "frame " << frame;
    }
}

// g(1) = 1.0001561, g(2) = 1.6396, g(0) = 0.
INSTANTIATE_TEST_SUITE_P(
    Mixer, MixerTable,
    ::testing::Values(
        MixerCase{"centre_pan_law",
                  false,
                  constant(1.0f),
                  constant(1.0f),
                  constant(0.0f),
                  {},
                  0.0f,
                  1.0001561f,
                  1.0001561f,
                  false},
        MixerCase{"hard_right", false, constant(1.0f), constant(1.0f), perSample(1.0f), {}, 0.0f, 0.0f, 1.6396f, false},
        MixerCase{"hard_left", true, perSample(1.0f), constant(1.0f), perSample(-1.0f), {}, 0.0f, 1.6396f, 0.0f, false},
        MixerCase{"stereo_pan_law_with_gain",
                  true,
                  perSample(1.0f),
                  perSample(0.5f),
                  perSample(0.0f),
                  {},
                  0.0f,
                  0.50007805f,
                  0.50007805f,
                  false},
        // A silent constant pan skips the pan law: input x gain exactly.
        MixerCase{"silent_pan_is_input_times_gain",
                  true,
                  perSample(0.5f),
                  constant(0.8f),
                  constant(0.0f),
                  {},
                  0.0f,
                  0.4f,
                  0.4f,
                  false},
        MixerCase{"constant_input_silent_pan_stays_constant",
                  true,
                  constant(0.5f),
                  constant(0.8f),
                  constant(0.0f),
                  {},
                  0.0f,
                  0.4f,
                  0.4f,
                  true},
        // A constant zero input gives a constant zero whatever gain and pan do.
        MixerCase{
            "silent_input_mono", false, constant(0.0f), perSample(3.0f), perSample(0.7f), {}, 0.0f, 0.0f, 0.0f, true},
        MixerCase{
            "silent_input_stereo", true, constant(0.0f), perSample(3.0f), perSample(-0.2f), {}, 0.0f, 0.0f, 0.0f, true},
        MixerCase{"silent_input_crossfading", true, constant(0.0f), perSample(3.0f), perSample(0.2f), 2, 1.0f, 0.0f,
                  0.0f, true},
        // Crossfader assignments: 1 ignores the position.
        MixerCase{"ab_ignores_position", true, perSample(1.0f), constant(1.0f), constant(0.0f), 1, -1.0f, 1.0f, 1.0f,
                  false},
        MixerCase{"ab_with_pan_law", true, perSample(1.0f), constant(1.0f), perSample(0.0f), 1, 1.0f, 1.0001561f,
                  1.0001561f, false},
        MixerCase{"b_at_minus_one_is_silent", true, perSample(1.0f), constant(1.0f), perSample(0.0f), 2, -1.0f, 0.0f,
                  0.0f, false},
        MixerCase{"a_at_minus_one_is_full", true, perSample(1.0f), constant(1.0f), perSample(0.0f), 0, -1.0f,
                  1.0001561f, 1.0001561f, false},
        MixerCase{"a_at_centre_is_full", true, perSample(1.0f), constant(1.0f), perSample(0.0f), 0, 0.0f, 1.0001561f,
                  1.0001561f, false},
        MixerCase{"b_at_centre_is_full", true, perSample(1.0f), constant(1.0f), perSample(0.0f), 2, 0.0f, 1.0001561f,
                  1.0001561f, false},
        MixerCase{"a_at_plus_one_is_silent", true, perSample(1.0f), constant(1.0f), perSample(0.0f), 0, 1.0f, 0.0f,
                  0.0f, false},
        // 1.5 (1 - 0.5)^2 = 0.375 on side A at w = 0.5.
        MixerCase{"a_half_way", true, perSample(1.0f), constant(1.0f), perSample(0.0f), 0, 0.5f, 0.37505854f,
                  0.37505854f, false},
        MixerCase{"mono_signal_crossfading", false, perSample(0.5f), constant(1.0f), perSample(0.0f), 2, 0.0f,
                  0.50007805f, 0.50007805f, false},
        MixerCase{"mono_signal_crossfading_b_at_minus_one", false, perSample(0.5f), constant(1.0f), constant(0.0f), 2,
                  -1.0f, 0.0f, 0.0f, false},
        MixerCase{"assignment_out_of_range_is_side_a", true, perSample(1.0f), constant(1.0f), perSample(0.0f), 7, 1.0f,
                  0.0f, 0.0f, false}),
    [](const ::testing::TestParamInfo<MixerCase>& row) { return std::string(row.param.name); });

TEST(Mixer, PerFrameGainAndPanAreFollowed)
{
    Harness h;
    auto mixer = h.build<MixerModuleProcessor>({1, 0, 0, 24}, {1});
    AudioOutport& signal = h.audio(2);
    AudioOutport& gain = h.audio(1);
    AudioOutport& pan = h.audio(1);
    // Opposite signs tell the channels apart, so a swap of left and right would show.
    setFrames(signal, 256, [](int32_t, uint32_t c) { return c == 0 ? 1.0f : -1.0f; });
    // The ramp gives 0.25 at frame 64 and 0.75 at frame 192, the two frames checked below.
    setFrames(gain, 256, [](int32_t i, uint32_t) { return static_cast<float>(i) / 256.0f; });
    // Hard left in the first half and hard right in the second: a pan read once per block would
    // fail one of the two frames.
    setFrames(pan, 256, [](int32_t i, uint32_t) { return i < 128 ? -1.0f : 1.0f; });
    h.connect(*mixer, 0, signal);
    h.connect(*mixer, 1, gain);
    h.connect(*mixer, 2, pan);
    ASSERT_TRUE(h.run(*mixer));
    const AudioBuffer& out = *resolve(mixer->getOutport(0));
    EXPECT_NEAR(sampleAt(out, 64, 0), 0.25f * 1.6396f, 1e-5f);
    // g(0) is exactly 0, so the far side is compared without a tolerance.
    EXPECT_EQ(sampleAt(out, 64, 1), 0.0f);
    EXPECT_EQ(sampleAt(out, 192, 0), 0.0f);
    EXPECT_NEAR(sampleAt(out, 192, 1), -0.75f * 1.6396f, 1e-5f);
}

TEST(Mixer, WiderSignalsMixTheirFirstTwoChannels)
{
    Harness h;
    auto mixer = h.build<MixerModuleProcessor>({2, 0, 0, 24}, {1});
    AudioOutport& signal = h.audio(4);
    AudioOutport& gain = h.audio(1);
    AudioOutport& pan = h.audio(1);
    // The channels carry 1, 2, 3 and 4. If channel 2 or 3 were added in, the sums below would be
    // off by far more than the tolerance.
    setFrames(signal, 256, [](int32_t, uint32_t c) { return static_cast<float>(c + 1); });
    setConstant(gain, {0.5f});
    // Written frame by frame, although it is 0 throughout, so that the pan is no constant and the
    // pan law applies: 1 x 1.0001561 x 0.5 = 0.500078 on the left.
    setFrames(pan, 256, [](int32_t, uint32_t) { return 0.0f; });
    h.connect(*mixer, 0, signal);
    h.connect(*mixer, 1, gain);
    h.connect(*mixer, 2, pan);
    ASSERT_TRUE(h.run(*mixer));
    const AudioBuffer& out = *resolve(mixer->getOutport(0));
    EXPECT_NEAR(sampleAt(out, 7, 0), 1.0f * 1.0001561f * 0.5f, 1e-6f);
    EXPECT_NEAR(sampleAt(out, 7, 1), 2.0f * 1.0001561f * 0.5f, 1e-6f);
}

TEST(Mixer, ConnectingTheAssignmentSwitchesTheCallback)
{
    Harness h;
    auto mixer = h.build<MixerModuleProcessor>({1, 0, 0, 24}, {1});
    // The assignment may be left open, the signal may not.
    EXPECT_TRUE(mixer->canRunWithoutInport(3));
    EXPECT_FALSE(mixer->canRunWithoutInport(0));
    // A copy taken before the connection, to compare with the callback in use later. The mixer is
    // never run here; connecting alone must change the choice.
    const ProcessCallback plain = mixer->processCallback();
    EventOutport& assignment = h.events(24);
    pushInt(assignment, 0, 2);
    h.connect(*mixer, 3, assignment);
    EXPECT_FALSE(mixer->processCallback() == plain);
    // A null outport disconnects the inport, and the mixer must return to the callback it started
    // with.
    h.connect(*mixer, 3, nullptr);
    EXPECT_TRUE(mixer->processCallback() == plain);
}

} // namespace
