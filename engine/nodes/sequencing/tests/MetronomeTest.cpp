// The metronome made from its model objects on the node bench and driven by
// the transport node: the click sounds against their closed form, the bar,
// beat and tick clicks of a bar, the alignment delay across block borders,
// stopping, the pre-roll preference, the groove's accent, the settings the
// model forwards, the output source, and the ring of waiting clicks filled
// on purpose.
#include "engine/nodes/sequencing/tests/GrooveRig.h"
#include "engine/nodes/sequencing/tests/MetronomeRig.h"

#include "engine/model/engine_configuration/EngineSettings.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/ProcessorDescription.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using engine::Arguments;
using metronome_rig::clickStarts;
using metronome_rig::MetronomeRig;
using metronome_rig::MetronomeSettings;
using transport_rig::TransportNode;
using zrv::core::MetronomeProcessor;

constexpr int32_t kBarSamples = 96000; // one bar of 4/4 at 120 quarter notes a minute

// A processor made at a sample rate of the test's choosing.
std::unique_ptr<MetronomeProcessor> processorAt(double rate)
{
    engine::setCurrentEngineSampleRate(rate);
    const engine::ProcessorDescription description = MetronomeProcessor::describe();
    std::unique_ptr<MetronomeProcessor> made(
        static_cast<MetronomeProcessor*>(description.creator->create(description, engine::VoiceInfo{})));
    engine::setCurrentEngineSampleRate(0.0);
    return made;
}

TEST(MetronomeProcessor, ClicksAreHalfCosineSquaresThatBeginNegative)
{
    struct Case {
        double rate;
        int32_t length;
    };
    for (const Case c : {Case{44100.0, 256}, Case{48000.0, 278}, Case{96000.0, 557}}) {
        SCOPED_TRACE(c.rate);
        const std::unique_ptr<MetronomeProcessor> p = processorAt(c.rate);
        ASSERT_EQ(p->clickLength(), c.length);
        struct Sound {
            int32_t kind;
            double frequency;
            double gain;
        };
        for (const Sound s :
             {Sound{MetronomeProcessor::kBarClick, 1200.0, 1.0}, Sound{MetronomeProcessor::kBeatClick, 600.0, 1.0},
              Sound{MetronomeProcessor::kTickClick, 600.0, 0.1}}) {
            const float* click = p->click(s.kind);
            ASSERT_NE(click, nullptr);
            EXPECT_FLOAT_EQ(click[0], static_cast<float>(-s.gain)) << "begins negative at full level";
            for (int32_t k = 0; k < c.length; ++k) {
                const double envelope = (1.0 + std::cos(M_PI * k / c.length)) / 2.0;
                ASSERT_NEAR(std::fabs(click[k]), s.gain * envelope, 1e-4 * s.gain) << k;
                const double wave = std::sin(2.0 * M_PI * s.frequency * k / c.rate);
                if (std::fabs(wave) > 1e-3) {
                    ASSERT_EQ(click[k] > 0.0f, wave < 0.0) << "sample " << k << " of kind " << s.kind;
                }
            }
        }
        EXPECT_EQ(p->click(MetronomeProcessor::kSilent), nullptr);
        EXPECT_EQ(p->click(3), nullptr);
    }
}

TEST(Metronome, ABarOfFourFourGivesABarClickThreeBeatClicksAndTwelveTicks)
{
    {
        atom_bench::NodeBench bench;
        MetronomeRig m(bench, {true, 0.0, true, 0});
        ASSERT_NE(m.node, nullptr);
        m.run(kBarSamples, 256);
        const std::vector<int64_t> starts = clickStarts(m.left);
        ASSERT_EQ(starts.size(), 16u);
        int bars = 0, beats = 0, ticks = 0;
        for (size_t k = 0; k < starts.size(); ++k) {
            const auto s = static_cast<size_t>(starts[k]);
            const float first = m.left[s];
            if (std::fabs(first + 0.1f) < 1e-6f) {
                ++ticks;
            } else {
                ASSERT_FLOAT_EQ(first, -1.0f) << "a full-level click at " << s;
                // Thirty samples in, 1200 Hz is in its second negative half-wave
                // (a positive click) and 600 Hz in its first positive one.
                (m.left[s + 30] > 0.0f ? bars : beats) += 1;
            }
            // Sixteenths: 6,000 samples apart, the ring of 278-sample clicks
            // never overlapping.
            if (k > 0) {
                EXPECT_NEAR(static_cast<double>(starts[k] - starts[k - 1]), 6000.0, 1.0);
            }
        }
        EXPECT_EQ(bars, 1);
        EXPECT_EQ(beats, 3);
        EXPECT_EQ(ticks, 12);
        EXPECT_EQ(starts[0], 1) << "the bar's first grid line is at sample 0; its click starts on the next sample";
        EXPECT_EQ(m.node->processor().droppedClicks(), 0u);
    }

    // Without play ticks only the four quarter notes sound.
    atom_bench::NodeBench quiet;
    MetronomeRig q(quiet, {true, 0.0, false, 0});
    q.run(kBarSamples, 256);
    EXPECT_EQ(clickStarts(q.left).size(), 4u);
}

TEST(Metronome, TheGroovesAccentScalesTheClicks)
{
    // An accent of 0.5 once a quarter note: +0.5 on the beats, -0.5 on the
    // eighth off-beats, so gains of 1.25 and 0.75.
    atom_bench::NodeBench bench;
    groove_rig::GrooveRig groove(bench, {true, 0, 0.0, 1, 0.5, 0.0});
    transport_rig::RigOptions options = metronome_rig::benchTransport();
    options.grooveSource = groove.node;
    MetronomeRig m(bench, {true, 0.0, true, 0}, true, options);
    m.run(kBarSamples, 256);
    const std::vector<int64_t> starts = clickStarts(m.left);
    ASSERT_EQ(starts.size(), 16u);
    for (size_t k = 0; k < starts.size(); ++k) {
        const float first = m.left[static_cast<size_t>(starts[k])];
        switch (k % 4) {
        case 0: EXPECT_NEAR(first, -1.25f, 1e-4f) << k; break;
        case 2: EXPECT_NEAR(first, -0.075f, 1e-5f) << k; break;
        default: EXPECT_NEAR(first, -0.1f, 1e-5f) << "the accent's zero on the sixteenths, click " << k; break;
        }
    }
}

TEST(Metronome, TheAlignmentDelayStartsEveryClickThatMuchLaterAcrossBlocks)
{
    std::vector<int64_t> base, delayed;
    {
        atom_bench::NodeBench bench;
        MetronomeRig m(bench, {true, -6.0, true, 0});
        m.run(kBarSamples, 64);
        base = clickStarts(m.left);
    }
    {
        atom_bench::NodeBench bench;
        MetronomeRig m(bench, {true, -6.0, true, 100});
        m.run(kBarSamples + 200, 64);
        for (int64_t s : clickStarts(m.left))
            if (s < kBarSamples + 100)
                delayed.push_back(s);
        // The model's delay reaches the node as well.
        m.metronome->applyTimeAlignmentDelay(250);
        EXPECT_EQ(m.node->processor().alignmentDelay(), 250);
    }
    ASSERT_EQ(base.size(), 16u);
    ASSERT_EQ(delayed.size(), base.size());
    for (size_t k = 0; k < base.size(); ++k)
        EXPECT_EQ(delayed[k], base[k] + 100) << "click " << k;
}

TEST(Metronome, StoppingDropsTheClicksStillWaitingForTheirDelay)
{
    atom_bench::NodeBench bench;
    MetronomeRig m(bench, {true, 0.0, true, 20000});
    m.run(10000, 256);
    EXPECT_GT(m.node->processor().pendingClicks(), 0);
    EXPECT_TRUE(clickStarts(m.left).empty()) << "every click still waits";

    m.rig.message(TransportNode::kPlayOrStop, false);
    m.block(256);
    m.block(256);
    EXPECT_EQ(m.node->processor().pendingClicks(), 0);
    EXPECT_TRUE(m.node->processor().output()->buffer()->isConstant());

    // Played again from the start: nothing of the dropped clicks sounds
    // before the new ones' delay has passed.
    m.rig.message(TransportNode::kPlaybackStartPosition, Arguments::makeInt64(0));
    m.rig.message(TransportNode::kPlayOrStop, true);
    m.left.clear();
    m.run(20000, 256);
    EXPECT_TRUE(clickStarts(m.left).empty());
    m.run(2000, 256);
    EXPECT_EQ(clickStarts(m.left).size(), 1u);
}

TEST(Metronome, WithThePreRollPreferenceADisabledMetronomeClicksInThePreRollOnly)
{
    namespace settings = zrv::engine_configuration::settings;
    struct Case {
        bool preference;
        size_t clicks; // in 4 s: 1 bar of pre-roll, then 1 bar
    };
    for (const Case c : {Case{true, 4}, Case{false, 0}}) {
        SCOPED_TRACE(c.preference);
        settings::alwaysPlayMetronomeDuringPreRoll.store(c.preference);
        atom_bench::NodeBench bench;
        MetronomeRig m(bench, {false, 0.0, false, 0}, false);
        m.block(64);
        m.rig.message(TransportNode::kPreRollBars, Arguments::makeInt(1));
        m.rig.message(TransportNode::kPlaybackStartPosition, Arguments::makeInt64(8 * transport_rig::kBeat));
        m.rig.message(TransportNode::kPlayOrStop, true);
        m.left.clear();
        int64_t preRollEnd = -1;
        for (int64_t done = 0; done < 2 * kBarSamples; done += 256) {
            const engine::BlockTimeInfo& time = m.block(256);
            if (preRollEnd < 0 && !time.inPreRoll)
                preRollEnd = done;
        }
        ASSERT_GT(preRollEnd, 0);
        const std::vector<int64_t> starts = clickStarts(m.left);
        EXPECT_EQ(starts.size(), c.clicks);
        for (int64_t s : starts)
            EXPECT_LT(s, preRollEnd);
    }
    settings::alwaysPlayMetronomeDuringPreRoll.store(false);
}

TEST(Metronome, TheModelForwardsItsSettingsAndTheOutputSourceReadsTheClicks)
{
    atom_bench::NodeBench bench;
    MetronomeRig m(bench, {false, -12.0, false, 0});
    MetronomeProcessor& p = m.node->processor();
    EXPECT_FALSE(p.isEnabled());
    EXPECT_NEAR(p.levelGain(), std::pow(10.0, -0.6), 1e-6);

    m.metronome->applyMetronomeEnabled(true);
    m.metronome->applyPlayTicks(true);
    m.metronome->applyLevel(-6.0);
    m.metronome->applyTimeAlignmentDelay(12);
    EXPECT_TRUE(m.metronome->getMetronomeEnabled());
    EXPECT_TRUE(p.isEnabled());
    EXPECT_TRUE(p.playsTicks());
    EXPECT_NEAR(p.levelGain(), std::pow(10.0, -0.3), 1e-6);
    EXPECT_EQ(p.alignmentDelay(), 12);

    // The output source's node reads the processor's outport.
    ASSERT_NE(m.node->outputNode(), nullptr);
    EXPECT_EQ(m.node->outputNode(), m.output->getNode());
    EXPECT_EQ(m.node->outputNode()->getAudioBuffer(), p.output()->buffer());
    m.run(2000, 256);
    EXPECT_NEAR(m.left[13], -std::pow(10.0, -0.3), 1e-5) << "the bar click, 12 samples late and at -6 dB";

    // A source that leaves is let go of.
    m.metronome->setOutputRaw(nullptr);
    m.output = nullptr;
    bench.manager().drainOnModelThread();
    EXPECT_EQ(m.node->outputNode(), nullptr);
}

TEST(MetronomeProcessor, DelaysAreHeldToTheHistoryAndAFullRingDropsAndCounts)
{
    base::core::initPoolAllocator();
    const std::unique_ptr<MetronomeProcessor> p = processorAt(48000.0);
    EXPECT_EQ(p->maximumDelay(), 96000);
    p->setAlignmentDelay(INT32_MAX);
    EXPECT_EQ(p->alignmentDelay(), 96000);
    p->setAlignmentDelay(INT32_MIN);
    EXPECT_EQ(p->alignmentDelay(), -96000);
    p->setLevel(std::nan(""));
    EXPECT_EQ(p->levelGain(), 1.0f) << "NaN keeps the gain";

    // Blocks of 1,024 tick lines each while every click waits for the
    // longest delay: the ring holds 2,047, the rest are dropped and counted.
    p->setEnabled(true);
    p->setPlayTicks(true);
    p->setAlignmentDelay(INT32_MAX);
    std::vector<engine::BeatTick> ticks(1024);
    for (size_t k = 0; k < ticks.size(); ++k) {
        ticks[k].subBeat = 1;
        ticks[k].sampleTime = static_cast<int64_t>(k % 256) << 32;
    }
    engine::BlockTimeInfo time;
    time.clear();
    time.frames = 256;
    time.playing = 1;
    time.beatTicks = ticks.data();
    time.tickCount = 1024;
    p->process(&time);
    EXPECT_EQ(p->pendingClicks(), 1024);
    p->process(&time);
    EXPECT_EQ(p->pendingClicks(), MetronomeProcessor::kRingSize - 1);
    EXPECT_EQ(p->droppedClicks(), 1u);
    p->process(&time);
    EXPECT_EQ(p->droppedClicks(), 1025u);
    EXPECT_EQ(p->pendingClicks(), MetronomeProcessor::kRingSize - 1) << "nothing overwritten";

    // Stopped: the ring empties; the drops stay counted.
    time.playing = 0;
    p->process(&time);
    EXPECT_EQ(p->pendingClicks(), 0);
    EXPECT_EQ(p->droppedClicks(), 1025u);
}

} // namespace
