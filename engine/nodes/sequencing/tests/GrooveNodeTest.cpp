// The groove made from its model objects on the node bench, read by the
// transport node in place of the rig's fake: the shuffle fields of the block
// record, the shuffle applied by a consumer, the per-sample accent and the
// beat ticks' accent, values applied from the model, and an atom's node
// disposed on its own.
#include "engine/nodes/sequencing/tests/GrooveRig.h"
#include "engine/nodes/sequencing/tests/TransportRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

using groove_rig::GrooveRig;
using groove_rig::GrooveValuesInModel;
using transport_rig::kBeat;
using transport_rig::RigOptions;
using transport_rig::TransportRig;

RigOptions playingWith(zrv::core::GrooveNode* groove)
{
    RigOptions options;
    options.settings.isPlaying = true;
    options.grooveSource = groove;
    options.useBenchManager = true;
    return options;
}

TEST(GrooveNode, TakesTheSixValueNodesInTheTransportsOrder)
{
    atom_bench::NodeBench bench;
    GrooveRig g(bench, {});
    ASSERT_NE(g.node, nullptr);
    using G = zrv::core::GrooveNode;
    EXPECT_EQ(g.node->valueNode(G::kAccentAmount), g.accentAmount->getNode());
    EXPECT_EQ(g.node->valueNode(G::kAccentPhase), g.accentPhase->getNode());
    EXPECT_EQ(g.node->valueNode(G::kAccentRate), g.accentRate->getNode());
    EXPECT_EQ(g.node->valueNode(G::kShuffleAmount), g.shuffleAmount->getNode());
    EXPECT_EQ(g.node->valueNode(G::kShuffleRate), g.shuffleRate->getNode());
    EXPECT_EQ(g.node->valueNode(G::kEnabled), g.enabled->getNode());
    for (int32_t k = 0; k < G::kValueCount; ++k)
        EXPECT_NE(g.node->valueNode(static_cast<G::Value>(k)), nullptr) << k;
}

TEST(GrooveNode, OffLeavesPositionsAndGivesNoAccentWhateverTheOtherValues)
{
    atom_bench::NodeBench bench;
    GrooveRig g(bench, {false, 1, 1.0, 1, 1.0, 0.25});
    TransportRig grooved(playingWith(g.node));
    TransportRig plain(playingWith(nullptr));
    for (int block = 0; block < 200; ++block) {
        const engine::BlockTimeInfo& a = grooved.block(256);
        const engine::BlockTimeInfo& b = plain.block(256);
        ASSERT_EQ(a.shuffleRate, 0.0);
        ASSERT_EQ(a.shuffleAmount, 0.0);
        for (int32_t i = 0; i < 256; ++i) {
            ASSERT_EQ(a.positions[i], b.positions[i]);
            ASSERT_EQ(a.accent[i], 0.0f);
            ASSERT_EQ(a.applyGrooveShuffle(a.positions[i]), a.positions[i]);
        }
        for (int32_t t = 0; t < a.tickCount; ++t)
            ASSERT_EQ(a.beatTicks[t].accent, 0.0f);
    }
    EXPECT_FALSE(g.node->isEnabled());
}

TEST(GrooveNode, FullShuffleOnEighthsDelaysTheOffBeatByAnEighthOfAQuarterNote)
{
    atom_bench::NodeBench bench;
    GrooveRig g(bench, {true, 0, 1.0, 0, 0.0, 0.0});
    TransportRig rig(playingWith(g.node));
    const engine::BlockTimeInfo& time = rig.block(256);
    EXPECT_TRUE(g.node->isEnabled());
    EXPECT_EQ(time.shuffleRate, 1.0);
    EXPECT_EQ(time.shuffleAmount, 1.0);
    for (int64_t beat = -2; beat <= 3; ++beat) {
        EXPECT_EQ(time.applyGrooveShuffle(beat * kBeat), beat * kBeat) << "beat " << beat;
        EXPECT_EQ(time.applyGrooveShuffle(beat * kBeat + kBeat / 2), beat * kBeat + kBeat / 2 + kBeat / 8)
            << "the off-beat after " << beat;
    }

    // The sixteenth rate moves the sixteenth off-beats instead.
    g.shuffleRate->applyValue(1);
    const engine::BlockTimeInfo& sixteenths = rig.block(256);
    EXPECT_EQ(sixteenths.shuffleRate, 2.0);
    EXPECT_EQ(sixteenths.applyGrooveShuffle(kBeat / 4), kBeat / 4 + kBeat / 8);
    EXPECT_EQ(sixteenths.applyGrooveShuffle(kBeat / 2), kBeat / 2);

    // Switched off from the model: the fields are 0 from the next block on.
    g.enabled->applyValue(false);
    const engine::BlockTimeInfo& off = rig.block(256);
    EXPECT_EQ(off.shuffleRate, 0.0);
    EXPECT_EQ(off.shuffleAmount, 0.0);
}

TEST(GrooveNode, AccentOnceAQuarterNoteIsTheAmountOnBeatsAndMinusItOnOffBeats)
{
    atom_bench::NodeBench bench;
    GrooveRig g(bench, {true, 0, 0.0, 1, 0.5, 0.0});
    TransportRig rig(playingWith(g.node));
    int beats = 0, offBeats = 0;
    // Two seconds at 120 quarter notes a minute: four beats on a sixteenth
    // grid.
    for (int block = 0; block < 375; ++block) {
        const engine::BlockTimeInfo& time = rig.block(256);
        for (int32_t t = 0; t < time.tickCount; ++t) {
            const engine::BeatTick& tick = time.beatTicks[t];
            if (tick.subBeat == 0) {
                EXPECT_NEAR(tick.accent, 0.5, 1e-4) << "beat at " << tick.position;
                ++beats;
            } else if (tick.subBeat == 2) {
                EXPECT_NEAR(tick.accent, -0.5, 1e-4) << "off-beat at " << tick.position;
                ++offBeats;
            }
        }
        for (int32_t i = 0; i < time.frames; ++i)
            ASSERT_NEAR(time.accent[i], 0.5 * std::cos(static_cast<double>(time.positions[i]) / kBeat * 2.0 * M_PI),
                        1e-5);
    }
    EXPECT_GE(beats, 3);
    EXPECT_GE(offBeats, 3);

    // A phase of a quarter turns the cosine into minus the sine.
    g.accentPhase->applyValue(0.25);
    const engine::BlockTimeInfo& shifted = rig.block(256);
    const double x = static_cast<double>(shifted.positions[100]) / kBeat * 2.0 * M_PI;
    EXPECT_NEAR(shifted.accent[100], -0.5 * std::sin(x), 1e-4);
}

TEST(GrooveNode, AnAtomsNodeDisposedOnItsOwnIsLetGoAndReadsAsOff)
{
    atom_bench::NodeBench bench;
    GrooveRig g(bench, {true, 1, 0.5, 0, 0.0, 0.0});
    TransportRig rig(playingWith(g.node));
    EXPECT_EQ(rig.block(256).shuffleAmount, 0.5);

    // The enabled atom goes (its last reference) while the groove stays.
    g.groove->setEnabledRaw(nullptr);
    g.enabled.reset();
    bench.manager().drainOnModelThread();
    EXPECT_EQ(g.node->valueNode(zrv::core::GrooveNode::kEnabled), nullptr);
    EXPECT_FALSE(g.node->isEnabled());
    const engine::BlockTimeInfo& time = rig.block(256);
    EXPECT_EQ(time.shuffleRate, 0.0);
    EXPECT_EQ(time.shuffleAmount, 0.0);
}

} // namespace
