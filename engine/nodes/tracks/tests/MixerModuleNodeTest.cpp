// The track mixer and send nodes made from their model objects on the node
// bench, with the real value-atom nodes of volume, pan, mute and amount:
// the mute truth table with and without solo as cue, the callback rule and
// the value nodes' activation, the taps of a send, its mute, its drain, and
// the tap switch with an unconnected tap.
#include "engine/nodes/tracks/tests/MixerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace mixer_test;
using atom_bench::NodeBench;

class MixerModuleNodeTest : public ::testing::Test {
protected:
    void SetUp() override { base::core::initPoolAllocator(); }
};

struct MuteRow {
    bool mute, solo, soloInPlace;
    bool plainMuted; // "!b&(a|c)"
    bool cueMuted;   // "(!b|d)&(a|c)" with solo as cue on
};

// Every row of (mute, solo, solo in place), for the plain expression and
// for a track whose document sends solo to the cue output.
TEST_F(MixerModuleNodeTest, TheMuteDecisionFollowsTheTruthTable)
{
    const std::vector<MuteRow> rows = {
        {false, false, false, false, false}, {true, false, false, true, true}, {false, true, false, false, false},
        {true, true, false, false, true},    {false, false, true, true, true}, {true, false, true, true, true},
        {false, true, true, false, true},    {true, true, true, false, true},
    };
    for (const bool cue : {false, true}) {
        NodeBench bench;
        Strip strip(bench);
        engine::BoolAttributeProcessor& soloAsCue = strip.soloAsCue(cue);
        fill(strip.input, 256, 0.5f);
        strip.node->setHasSignal(true);
        for (const MuteRow& row : rows) {
            SCOPED_TRACE(testing::Message() << "cue " << cue << " mute " << row.mute << " solo " << row.solo
                                            << " solo in place " << row.soloInPlace);
            strip.mute->applyValue(row.mute);
            strip.model->applySolo(row.solo);
            strip.model->applyMutedBySoloInPlace(row.soloInPlace);
            strip.run(bench, &soloAsCue);
            const bool muted = cue ? row.cueMuted : row.plainMuted;
            EXPECT_EQ(lastBool(strip.node->getOutport(2)), muted);
            // The fade has settled after 20 ms; a block later the decision
            // opens the block (what a send source that mutes from the
            // track reads).
            for (int i = 0; i < 5; ++i)
                strip.run(bench, &soloAsCue);
            EXPECT_EQ(strip.node->isMuteResultSet(), muted);
            EXPECT_EQ(left(strip.node->getOutport(1), 1).at(0) == 0.0f, muted);
        }
    }
}

// Volume and pan wait for signal; without signal, meter, delay, value node
// or send wanting a block the mixer has no callback at all.
TEST_F(MixerModuleNodeTest, WithoutSignalTheMixerRestsAndItsValueNodesAreDeactivated)
{
    NodeBench bench;
    Strip strip(bench);
    (void)strip.soloAsCue(false);
    EXPECT_FALSE(strip.node->volumeNode()->isActive());
    EXPECT_FALSE(strip.node->panNode()->isActive());
    for (int i = 0; i < 3; ++i)
        (void)bench.run(*strip.node);
    EXPECT_TRUE(strip.node->processCallback().isEmpty());

    strip.node->setHasSignal(true);
    EXPECT_TRUE(strip.node->volumeNode()->isActive());
    EXPECT_TRUE(strip.node->panNode()->isActive());
    EXPECT_FALSE(strip.node->processCallback().isEmpty());
    strip.node->setHasSignal(false);
    EXPECT_FALSE(strip.node->volumeNode()->isActive());
    for (int i = 0; i < 3; ++i)
        (void)bench.run(*strip.node);
    EXPECT_TRUE(strip.node->processCallback().isEmpty());

    // A send added while the mixer has signal is told at once.
    strip.node->setHasSignal(true);
    Send send(bench);
    strip.model->insertSend(send.model.get(), 0);
    ASSERT_EQ(strip.node->sends().size(), 1u);
    EXPECT_TRUE(strip.node->sendAt(0)->hasSignal());
    EXPECT_TRUE(send.node()->amountNode()->isActive());
    strip.model->removeAllSends();
    EXPECT_TRUE(strip.node->sends().isEmpty());
}

// The post-fader tap is the signal after volume and pan, before the mute
// and the output delay; the send's mute is the mute switch, not a solo
// elsewhere.
TEST_F(MixerModuleNodeTest, APostFaderSendTapsAfterVolumeAndPanAndMutesWithTheSwitchOnly)
{
    NodeBench bench;
    Strip strip(bench, 0.5, 0.5);
    (void)strip.soloAsCue(false);
    Send send(bench, 0.25);
    strip.model->insertSend(send.model.get(), 0);
    strip.model->applyOutputAlignmentCompensationDelay(64);
    fill(strip.input, 256, 1.0f);
    strip.node->setHasSignal(true);
    strip.run(bench);

    const float leftGain = 0.5f * engine::mixerPanGain(0.5f);
    const float rightGain = 0.5f * engine::mixerPanGain(1.5f);
    const std::vector<float> mixed = left(strip.node->getOutport(1), 256);
    EXPECT_FLOAT_EQ(mixed.at(0), leftGain);
    EXPECT_FLOAT_EQ(right(strip.node->getOutport(1), 1).at(0), rightGain);
    EXPECT_EQ(left(strip.node->getOutport(0), 64), std::vector<float>(64, 0.0f)) << "the output is aligned";
    EXPECT_FLOAT_EQ(left(send.node()->getOutport(0), 1).at(0), leftGain * 0.25f);
    EXPECT_FLOAT_EQ(right(send.node()->getOutport(0), 1).at(0), rightGain * 0.25f);

    // Someone else's solo mutes the channel, not its send.
    strip.model->applyMutedBySoloInPlace(true);
    for (int i = 0; i < 6; ++i)
        strip.run(bench);
    EXPECT_EQ(left(strip.node->getOutport(1), 1).at(0), 0.0f);
    EXPECT_FLOAT_EQ(left(send.node()->getOutport(0), 1).at(0), leftGain * 0.25f);
    // The mute switch mutes both.
    strip.mute->applyValue(true);
    for (int i = 0; i < 6; ++i)
        strip.run(bench);
    EXPECT_EQ(left(send.node()->getOutport(0), 1).at(0), 0.0f);
    strip.model->removeAllSends();
}

// A pre-fader send hears the mixer's input; with no signal left it runs
// until its delay line has drained, then rests.
TEST_F(MixerModuleNodeTest, ASendDrainsItsDelayAfterTheSignalEnds)
{
    NodeBench bench;
    Strip strip(bench, 0.5, 0.0);
    (void)strip.soloAsCue(false);
    Send send(bench, 1.0);
    send.model->setPreFaderResultRaw(true);
    send.model->setOutputAlignmentCompensationDelayRaw(300);
    strip.model->insertSend(send.model.get(), 0);
    EXPECT_TRUE(send.node()->isPreFader());
    fill(strip.input, 256, 1.0f);
    strip.node->setHasSignal(true);
    strip.run(bench);
    strip.run(bench);
    const std::vector<float> sent = left(send.node()->getOutport(0), 256);
    EXPECT_EQ(sent.at(43), 0.0f);
    EXPECT_EQ(sent.at(44), 1.0f) << "the input itself, 300 frames late";

    strip.node->setHasSignal(false);
    fill(strip.input, 256, 0.0f);
    EXPECT_FALSE(send.node()->processCallback().isEmpty()) << "the delay still holds signal";
    EXPECT_FALSE(strip.node->processCallback().isEmpty());
    int blocks = 0;
    while (!send.node()->processCallback().isEmpty() && blocks < 10) {
        strip.run(bench);
        ++blocks;
    }
    EXPECT_GE(blocks, 2) << "300 frames need two blocks";
    EXPECT_LE(blocks, 3);
    EXPECT_TRUE(send.node()->processCallback().isEmpty());
    strip.model->removeAllSends();
}

// A mixer without a VU meter mixes all the same.
TEST_F(MixerModuleNodeTest, AMixerWithoutAMeterMixes)
{
    NodeBench bench;
    Strip strip(bench, 0.5, 0.0, false);
    (void)strip.soloAsCue(false);
    EXPECT_EQ(strip.node->vuMeterNode(), nullptr);
    fill(strip.input, 256, 1.0f);
    strip.node->setHasSignal(true);
    strip.run(bench);
    EXPECT_FLOAT_EQ(left(strip.node->getOutport(0), 1).at(0), 0.5f * engine::mixerPanGain(1.0f));
    strip.node->resetMeters();
}

// A child edit of a container other than the sends' is a broken contract.
TEST_F(MixerModuleNodeTest, AnEditOfAnotherContainerEndsTheProcessNamingIt)
{
    NodeBench bench;
    Strip strip(bench);
    EXPECT_DEATH(strip.node->clearChildren(1), "Unknown child type \\(mixer container 1\\)");
}

// Switching to a tap that is not connected keeps the delay on the tap it
// reads.
TEST_F(MixerModuleNodeTest, SwitchingToAnUnconnectedTapKeepsThePreviousConnection)
{
    NodeBench bench;
    Send send(bench, 1.0);
    send.attach(bench);
    engine::AudioOutport& post = bench.audio(2);
    send.node()->connectInport(1, &post);
    ASSERT_EQ(send.node()->tapInUse(), &post);
    send.model->applyPreFaderResult(true); // no pre-fader tap yet
    (void)bench.run(*send.node());
    EXPECT_TRUE(send.node()->isPreFader());
    EXPECT_EQ(send.node()->tapInUse(), &post);
    engine::AudioOutport& pre = bench.audio(2);
    send.node()->connectInport(0, &pre);
    EXPECT_EQ(send.node()->tapInUse(), &pre);
}

// A replaced crossfade mode atom's node reaches the track mixer's node and
// feeds the mixer's mode inport. The replaced node goes with its object:
// deleted, it is disposed (and let go of) first; held elsewhere, the mixer
// lets go of it and it stays its object's until that goes.
TEST_F(MixerModuleNodeTest, AReplacedCrossfadeModeReachesTheTrackMixersNode)
{
    for (const bool heldElsewhere : {false, true}) {
        SCOPED_TRACE(heldElsewhere ? "held elsewhere" : "deleted");
        NodeBench bench;
        Strip strip(bench);
        engine::EngineNode* first = strip.crossfade->getNode();
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(strip.node->crossfadeModeNode(), first);
        base::core::SmartPtr<zrv::core::CrossfadeModeValueAtom> kept;
        if (heldElsewhere)
            kept = strip.crossfade;
        strip.crossfade.reset();
        auto next = bench.object<zrv::core::CrossfadeModeValueAtom>(core()->getCrossfadeModeValueAtomClass());
        strip.model->setCrossfadeMode(next.get());

        engine::EngineNode* second = next->getNode();
        ASSERT_NE(second, nullptr) << "the new atom's node is made";
        EXPECT_EQ(strip.node->crossfadeModeNode(), second);
        EXPECT_EQ(second->getEmbedder(), static_cast<engine::NodeEmbedder*>(strip.node));
        auto& mixer = const_cast<engine::MixerModuleProcessor&>(strip.node->mixerProcessor());
        EXPECT_EQ(mixer.getInport(3)->source(), second->getOutport(0));
        if (heldElsewhere) {
            EXPECT_EQ(kept->getNode(), first) << "the old node stays its object's";
            EXPECT_EQ(first->getEmbedder(), nullptr);
        }
        // A block runs the new node in the mixer's step (ASan: nothing freed
        // is read).
        fill(strip.input, 256, 1.0f);
        strip.node->setHasSignal(true);
        strip.run(bench);
        EXPECT_EQ(left(strip.node->getOutport(0), 1).size(), 1u);
    }
}

// A crossfade mode atom moved to another track's mixer, whose node takes
// it before the first mixer hears of its replacement: the first mixer's
// replacement later leaves the second's hold alone (it is the node's
// embedder, told when the node goes, and parent).
TEST_F(MixerModuleNodeTest, AMixerKeepsACrossfadeModeNodeThatAnotherMixerTookFirst)
{
    NodeBench bench;
    Strip from(bench);
    Strip to(bench);
    engine::EngineNode* moved = from.crossfade->getNode();
    ASSERT_NE(moved, nullptr);
    auto* target = static_cast<engine::NodeEmbedder*>(to.node);
    to.model->setCrossfadeMode(from.crossfade.get());
    ASSERT_EQ(to.node->crossfadeModeNode(), moved);
    ASSERT_EQ(moved->getEmbedder(), target);
    from.crossfade.reset(); // the atom is the new mixer's

    auto next = bench.object<zrv::core::CrossfadeModeValueAtom>(core()->getCrossfadeModeValueAtomClass());
    from.model->setCrossfadeMode(next.get());
    EXPECT_EQ(from.node->crossfadeModeNode(), next->getNode());
    EXPECT_EQ(moved->getEmbedder(), target) << "the other mixer's hold stays";
    EXPECT_EQ(moved->getParent(), static_cast<engine::Processable*>(to.node));
    EXPECT_EQ(to.node->crossfadeModeNode(), moved);
}

// The mixer a crossfade mode atom moves away from lets go of its node as
// soon as the new mixer takes it, before its own model hears of the move:
// it no longer runs the node, and its node's deletion leaves it alone
// (AddressSanitizer: the new mixer's blocks read nothing freed).
TEST_F(MixerModuleNodeTest, TheMixerACrossfadeModeMovesAwayFromLetsGoOfItsNode)
{
    NodeBench bench;
    Strip to(bench);
    auto from = std::make_unique<Strip>(bench);
    engine::EngineNode* moved = from->crossfade->getNode();
    ASSERT_NE(moved, nullptr);
    to.model->setCrossfadeMode(from->crossfade.get());
    EXPECT_EQ(to.node->crossfadeModeNode(), moved);
    EXPECT_EQ(from->node->crossfadeModeNode(), nullptr) << "let go of by the mixer it came from";
    auto& fromMixer = const_cast<engine::MixerModuleProcessor&>(from->node->mixerProcessor());
    EXPECT_EQ(fromMixer.getInport(3)->source(), nullptr);

    // The first mixer goes, its model still naming the atom.
    from.reset();
    bench.manager().drainOnModelThread();
    EXPECT_EQ(to.node->crossfadeModeNode(), moved);
    EXPECT_EQ(moved->getEmbedder(), static_cast<engine::NodeEmbedder*>(to.node));
    fill(to.input, 256, 1.0f);
    to.node->setHasSignal(true);
    to.run(bench);
    EXPECT_EQ(left(to.node->getOutport(0), 1).size(), 1u);
}

// A track mixer's node deleted on the model thread: the objects of its
// parts, the crossfade mode's among them, forget their nodes.
TEST_F(MixerModuleNodeTest, ADeletedTrackMixersNodeIsForgottenByItsPartsObjects)
{
    NodeBench bench;
    Strip strip(bench);
    ASSERT_NE(strip.crossfade->getNode(), nullptr);
    engine::EngineNode::deleteEmbedded(strip.node);
    strip.node = nullptr;
    EXPECT_EQ(strip.model->getNode(), nullptr);
    EXPECT_EQ(strip.crossfade->getNode(), nullptr);
    EXPECT_EQ(strip.volume.atom->getNode(), nullptr);
    EXPECT_EQ(strip.pan.atom->getNode(), nullptr);
    EXPECT_EQ(strip.mute->getNode(), nullptr);
    EXPECT_EQ(strip.meter->getNode(), nullptr);
}

} // namespace
