// The analog ADSR: its coefficients, the attack past full scale and the
// decay to the sustain level, gates inside a group, the activity events and
// the partial group carried into the next block.
#include "engine/processors/AnalogAdsrProcessor.h"
#include "engine/processors/tests/ProcessorHarness.h"

#include "gtest/gtest.h"

#include <stdexcept>

namespace {

using namespace processor_harness;

struct AdsrRig {
    // The harness has to be declared first: members are initialised in declaration order, and the
    // processor and both ports come from it.
    Harness h;
    std::unique_ptr<AnalogAdsrProcessor> adsr;
    EventOutport& gate;
    AudioOutport& sustain;

    explicit AdsrRig(int32_t blockSize = 256)
        : h(blockSize, 48000.0),
          adsr(h.build<AnalogAdsrProcessor>({25, 0, 0, 0, 0}, {0, 25})),
          gate(h.events(25)),
          sustain(h.audio(1))
    {
        h.connect(*adsr, 0, gate);
        h.connect(*adsr, 3, sustain); // attack, decay and release stay 0
    }
    // One block; the envelope's samples.
    std::vector<float> block(int32_t frames = 0)
    {
        // A frame count of 0 stands for the harness's whole block. The next block is not begun
        // here; callers do that before they push its events.
        h.run(*adsr, frames);
        const int32_t n = frames != 0 ? frames : h.blockSize();
        return channel(*resolve(adsr->getOutport(0)), 0, n);
    }
    // Besides new reports, the list holds the last earlier one, with the time kCarriedOver.
    std::vector<BoolAt> activity() { return bools(adsr->getOutport(1)); }
};

TEST(AnalogAdsr, TheCoefficientOfZeroIsAboutTwoAndAHalfMilliseconds)
{
    AdsrRig rig;
    pushBool(rig.gate, 0, true);
    const std::vector<float> out = rig.block();
    // From 0 towards 1.5: the first group's level is 1.5 x the coefficient.
    EXPECT_NEAR(out[3] / 1.5f, 0.0336f, 5e-5f);
    // The level moves once per group of 4 samples and the output ramps linearly to it: a quarter
    // of the way at sample 0, half at sample 1 and all of it at sample 3.
    EXPECT_FLOAT_EQ(out[0], out[3] * 0.25f);
    EXPECT_FLOAT_EQ(out[1], out[3] * 0.5f);
}

TEST(AnalogAdsr, AHeldGateRisesPastFullScaleThenDecaysToTheSustainLevel)
{
    AdsrRig rig;
    setConstant(rig.sustain, {0.7f});
    pushBool(rig.gate, 0, true);
    float peak = 0.0f;
    // 400 blocks of 256 samples are a little over two seconds at 48 kHz, long enough for the decay
    // to settle.
    for (int block = 0; block < 400; ++block) {
        rig.h.beginBlock();
        for (float v : rig.block())
            peak = std::max(peak, v);
    }
    EXPECT_GT(peak, 1.0f);
    // The attack aims at 1.5 but ends before it gets there, so the peak lies strictly between 1
    // and 1.5.
    EXPECT_LT(peak, 1.5f);
    EXPECT_TRUE(rig.adsr->attackDone());
    // The level settles at the square of the sustain input: 0.7 x 0.7 = 0.49.
    EXPECT_NEAR(rig.adsr->level(), 0.49f, 1e-4f);
}

TEST(AnalogAdsr, AGateOnAndOffInOneGroupRunsThatGroupOnly)
{
    AdsrRig rig;
    pushBool(rig.gate, at(1), true);
    // Frames 1 and 2 both lie in the group of frames 0 to 3, so the gate is off again before that
    // group ends, and the group must still attack.
    pushBool(rig.gate, at(2), false);
    const std::vector<float> out = rig.block();
    EXPECT_GT(out[3], 0.05f);
    EXPECT_LT(out[7], out[3]) << "the next group releases";
    EXPECT_LT(out[255], out[7]);
    EXPECT_EQ(rig.adsr->gate(), 0.0f);
    // The block is reported active although the gate ends it off, as the envelope is still
    // sounding.
    EXPECT_EQ(rig.activity(), (std::vector<BoolAt>{{EventTime::kCarriedOver, false}, {0, true}}));
}

TEST(AnalogAdsr, ABlockThatEndsWithTheGateOnIsActiveFromItsFirstGroup)
{
    // Activity follows the block's final gate: a voice is kept from the
    // start of the block in which its gate arrives.
    AdsrRig rig;
    // Frame 100 is the first of its group, so frame 99 is still silent and frame 103 ends the
    // first rising group.
    pushBool(rig.gate, at(100), true);
    const std::vector<float> out = rig.block();
    EXPECT_EQ(rig.activity(), (std::vector<BoolAt>{{EventTime::kCarriedOver, false}, {0, true}}));
    EXPECT_TRUE(rig.adsr->isActive());
    EXPECT_EQ(out[99], 0.0f) << "the level rises only from the gate's group";
    EXPECT_GT(out[103], 0.0f);
}

TEST(AnalogAdsr, AGateNeverOnLeavesTheConstructionsFalse)
{
    AdsrRig rig;
    EXPECT_EQ(rig.activity(), (std::vector<BoolAt>{{0, false}}));
    rig.block();
    rig.block();
    // The value never changes, so no second false is added: the first one is just carried over.
    EXPECT_EQ(rig.activity(), (std::vector<BoolAt>{{EventTime::kCarriedOver, false}}));
}

TEST(AnalogAdsr, APartialGroupIsFinishedAtTheStartOfTheNextBlock)
{
    // Blocks of 6 frames give the samples that blocks of 4 give.
    AdsrRig odd(6);
    AdsrRig even(4);
    pushBool(odd.gate, 0, true);
    pushBool(even.gate, 0, true);
    std::vector<float> a;
    std::vector<float> b;
    // 6 blocks of 6 and 9 blocks of 4 are both 36 samples. The first block of 6 ends two samples
    // into its second group, and the next block has to supply the other two.
    for (int block = 0; block < 6; ++block) {
        odd.h.beginBlock();
        for (float v : odd.block())
            a.push_back(v);
    }
    for (int block = 0; block < 9; ++block) {
        even.h.beginBlock();
        for (float v : even.block())
            b.push_back(v);
    }
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i], b[i]) << "sample " << i;
}

TEST(AnalogAdsr, DeactivateReturnsToSilenceAndReportsIt)
{
    AdsrRig rig;
    pushBool(rig.gate, 0, true);
    rig.block();
    ASSERT_TRUE(rig.adsr->isActive());
    rig.adsr->deactivate();
    EXPECT_EQ(rig.adsr->level(), 0.0f);
    EXPECT_FALSE(rig.adsr->isActive());
    // No block runs between the two calls, so deactivate itself carries the true report over and
    // adds the false one at time 0.
    EXPECT_EQ(rig.activity(), (std::vector<BoolAt>{{EventTime::kCarriedOver, true}, {0, false}}));
}

TEST(AnalogAdsr, TheReleaseEndsInAnInactiveReport)
{
    AdsrRig rig;
    pushBool(rig.gate, 0, true);
    rig.block();
    rig.h.beginBlock();
    pushBool(rig.gate, 0, false);
    bool reported = false;
    for (int block = 0; block < 200 && !reported; ++block) {
        rig.block();
        const std::vector<BoolAt> events = rig.activity();
        // Two events mean a carried value and a new report. A block without a change holds only
        // the carried one, so its size of 1 keeps the loop going.
        reported = events.size() == 2 && !events[1].value;
        rig.h.beginBlock();
    }
    EXPECT_TRUE(reported);
    EXPECT_LE(rig.adsr->level(), AnalogAdsrProcessor::kActiveThreshold);
}

TEST(AnalogAdsr, RefusesADescriptionOfOtherPorts)
{
    Harness h;
    // In turn: one inport too few, a wrong code for the last inport, and a wrong code for the
    // first outport.
    EXPECT_THROW(h.build<AnalogAdsrProcessor>({25, 0, 0, 0}, {0, 25}), std::invalid_argument);
    EXPECT_THROW(h.build<AnalogAdsrProcessor>({25, 0, 0, 0, 1}, {0, 25}), std::invalid_argument);
    EXPECT_THROW(h.build<AnalogAdsrProcessor>({25, 0, 0, 0, 0}, {1, 25}), std::invalid_argument);
}

} // namespace
