// File previews built by the document's root from a document made in code:
// the players' steps after the document's, only while shown and with
// tracks; the preview transport's own time and the switch to the
// document's; the settings' container edits and messages; the document
// state's node; every node deleted with the root forgotten by its object.
#include "engine/nodes/document/tests/PreviewRig.h"

#include "engine/model/core/sampling/DocumentState.h"
#include "engine/model/core/sampling/SharedOnsetTimelines.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/ComponentNodeWithChildren.h"

#include "base/core/object/Assert.h"
#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using atom_bench::NodeBench;
using preview_test::Player;
using preview_test::Previews;
using zrv::core::FilePreviewPlayerNode;
using zrv::core::PerUserEngineSettingsNode;

// A composite node that is no player: counts the times its steps are asked
// for.
class alignas(64) StrangerGroupNode final : public zrv::core::ComponentNodeWithChildren {
public:
    StrangerGroupNode() noexcept : ComponentNodeWithChildren(nullptr) {}
    bool usesStepList() const noexcept VANTOR_NONBLOCKING override { return true; }
    void collectSteps(engine::BlockTimeInfo*, zrv::core::StepList&) noexcept VANTOR_NONBLOCKING override { ++steps; }
    int32_t steps = 0;
};

// The steps of the last of n blocks, each run after the model thread took
// what the one before posted (a disposed node is let go of a block later).
std::string stepsAfterDrainedBlocks(Previews& p, int n)
{
    for (int i = 0; i < n; ++i) {
        p.bench.manager().drainOnModelThread();
        p.rig.block(256);
    }
    return p.steps();
}

// The tracks post launch actions and reports from the audio thread's pool.
class PreviewNodes : public ::testing::Test {
protected:
    void SetUp() override { base::core::initPoolAllocator(); }
};

TEST_F(PreviewNodes, TheRootBuildsThePlayersAndRunsAShownPreviewAfterTheDocumentOnItsOwnTime)
{
    NodeBench bench;
    Previews p(bench);
    Player& shown = p.player(2, true);
    Player& hidden = p.player(1, false);
    Player& empty = p.player(0, true);
    zrv::core::ZorvaDocumentNode& root = p.build();

    PerUserEngineSettingsNode* settings = p.settingsNode();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->getParent(), &root);
    EXPECT_EQ(settings->getDocumentNode(), &root);
    ASSERT_EQ(settings->players().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        FilePreviewPlayerNode* node = p.players[i]->node();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(settings->players().at(static_cast<uint32_t>(i)), node) << "in list order";
        EXPECT_EQ(node->getParent(), settings);
        ASSERT_NE(node->trackGroupNode(), nullptr);
        EXPECT_EQ(node->trackGroupNode(), p.players[i]->group->getNode());
        EXPECT_NE(dynamic_cast<zrv::core::PreviewTrackGroupNode*>(node->trackGroupNode()), nullptr);
        EXPECT_EQ(node->trackGroupNode()->getParent(), node);
        EXPECT_EQ(node->trackGroupNode()->getDocumentNode(), &root);
        EXPECT_TRUE(node->trackGroupNode()->isInitialized()) << "built with its settings";
        EXPECT_EQ(node->previewTransportNode(), p.players[i]->transportNode());
        ASSERT_NE(p.players[i]->ownTransport(), nullptr);
        EXPECT_EQ(node->previewTransportNode()->transportNode(), p.players[i]->ownTransport());
    }
    EXPECT_EQ(shown.track(0)->getParent(), shown.node()->trackGroupNode());
    EXPECT_TRUE(shown.node()->isShown());
    EXPECT_FALSE(hidden.node()->isShown());

    p.rig.block(256);
    EXPECT_EQ(p.steps(), "t@doc m@doc p0.0@own p0.1@own") << "hidden and empty previews add nothing";
    const int64_t shownAfterOne = shown.ownTransport()->getPosition();
    EXPECT_GT(shownAfterOne, int64_t{8} << 32) << "the shown preview's transport plays from beat 8";
    EXPECT_EQ(shown.transportNode()->ownTime().frames, 256);
    EXPECT_EQ(shown.transportNode()->ownTime().position, shownAfterOne);
    EXPECT_TRUE(shown.transportNode()->ownTime().playing);
    EXPECT_NE(shown.transportNode()->ownTime().oversampledCopies[3], nullptr) << "its four copies";
    EXPECT_EQ(shown.transportNode()->ownTime().oversampledCopies[3]->frames, 256 * 16);
    EXPECT_EQ(root.documentTime().position, 0) << "the document's transport is stopped";
    EXPECT_EQ(root.documentTime().playbackStartPosition, 0)
        << "the preview's transport step leaves the document's time alone";
    for (Player* still : {&hidden, &empty}) {
        EXPECT_EQ(still->ownTransport()->getPosition(), int64_t{8} << 32) << "a preview that adds nothing stands";
        EXPECT_EQ(still->transportNode()->ownTime().frames, 0);
    }

    p.rig.block(256);
    EXPECT_GT(shown.ownTransport()->getPosition(), shownAfterOne);
    EXPECT_EQ(hidden.ownTransport()->getPosition(), int64_t{8} << 32);

    // Shown and hidden by their applies (message 0).
    hidden.player->applyIsShown(true);
    shown.player->applyIsShown(false);
    EXPECT_TRUE(hidden.node()->isShown());
    const int64_t shownStopped = shown.ownTransport()->getPosition();
    p.rig.block(256);
    EXPECT_EQ(p.steps(), "t@doc m@doc p1.0@own");
    EXPECT_EQ(shown.ownTransport()->getPosition(), shownStopped);
    EXPECT_GT(hidden.ownTransport()->getPosition(), int64_t{8} << 32);
}

TEST_F(PreviewNodes, UseDocumentTransportSwitchesTheTracksToTheDocumentsTimeAndStopsTheOwnTime)
{
    NodeBench bench;
    Previews p(bench);
    Player& preview = p.player(1, true);
    p.build();
    p.rig.block(256);
    EXPECT_EQ(p.steps(), "t@doc m@doc p0.0@own");
    EXPECT_FALSE(preview.transportNode()->usesDocumentTransport());

    preview.previewTransport->applyUseDocumentTransport(true);
    EXPECT_TRUE(preview.transportNode()->usesDocumentTransport()) << "the message is applied before the next block";
    const int64_t own = preview.ownTransport()->getPosition();
    const engine::BlockTimeInfo before = preview.transportNode()->ownTime();
    for (int i = 0; i < 3; ++i) {
        p.rig.block(256);
        EXPECT_EQ(p.steps(), "t@doc m@doc p0.0@doc");
    }
    EXPECT_EQ(preview.ownTransport()->getPosition(), own) << "its own transport stops advancing";
    EXPECT_EQ(preview.transportNode()->ownTime().position, before.position);
    EXPECT_EQ(preview.transportNode()->ownTime().positions, before.positions);

    preview.previewTransport->applyUseDocumentTransport(false);
    p.rig.block(256);
    EXPECT_EQ(p.steps(), "t@doc m@doc p0.0@own");
    EXPECT_GT(preview.ownTransport()->getPosition(), own) << "and goes on from where it stood";
}

TEST_F(PreviewNodes, PlayersInsertedAndRemovedAfterTheBuildJoinAndLeaveTheSteps)
{
    NodeBench bench;
    Previews p(bench);
    p.player(1, true);
    p.build();
    PerUserEngineSettingsNode* settings = p.settingsNode();

    // A player made after the build: its node made, given its settings,
    // attached to the document and added at its index.
    p.players.push_back(std::make_unique<Player>(bench, 1, true));
    Player& late = *p.players.back();
    p.settings->insertFilePreviewPlayer(late.player.get(), 0);
    ASSERT_NE(late.node(), nullptr);
    ASSERT_EQ(settings->players().size(), 2u);
    EXPECT_EQ(settings->players().at(0), late.node());
    EXPECT_EQ(late.node()->getParent(), settings);
    EXPECT_EQ(late.node()->trackGroupNode()->getDocumentNode(), p.rig.root);
    EXPECT_TRUE(late.node()->trackGroupNode()->isInitialized());
    p.rig.block(256);
    EXPECT_EQ(p.steps(), "t@doc m@doc p1.0@own p0.0@own");

    // Removed: out of the container before the list changes; disposed with
    // the object.
    p.settings->removeFilePreviewPlayer(late.player.get(), 0, true);
    EXPECT_EQ(settings->players().size(), 1u);
    p.players.pop_back();
    EXPECT_EQ(stepsAfterDrainedBlocks(p, 1), "t@doc m@doc p0.0@own");

    // Every player removed at once: the container follows the list, so no
    // disposed player's node is left in it.
    p.settings->removeAllFilePreviewPlayers();
    EXPECT_TRUE(settings->players().isEmpty());
    p.players.clear();
    EXPECT_EQ(stepsAfterDrainedBlocks(p, 2), "t@doc m@doc");
}

// The document's list insert of a new user's settings makes the node (it
// finds the root through the document), gives it its settings and adds it
// to the root's container 4, once.
TEST_F(PreviewNodes, SettingsAddedAfterTheBuildAttachTheirPreviewsToTheRoot)
{
    NodeBench bench;
    Previews p(bench);
    zrv::core::ZorvaDocumentNode& root = p.build();
    auto settings = bench.object<zrv::core::PerUserEngineSettings>(root_test::core()->getPerUserEngineSettingsClass());
    p.players.push_back(std::make_unique<Player>(bench, 1, true));
    Player& player = *p.players.back();
    settings->insertFilePreviewPlayer(player.player.get(), 0);
    p.rig.document->insertPerUserEngineSettings(settings.get(), 1);

    auto* node = dynamic_cast<PerUserEngineSettingsNode*>(settings->getNode());
    ASSERT_NE(node, nullptr) << "made by the insert";
    EXPECT_EQ(node->getDocumentNode(), &root) << "known from the document's node";
    ASSERT_NE(player.node(), nullptr);
    EXPECT_EQ(player.node()->trackGroupNode()->getDocumentNode(), &root) << "on the model thread";
    EXPECT_EQ(node->getParent(), &root);
    const zrv::core::NodeChildContainerBase* container =
        root.getChildContainer(zrv::core::ZorvaDocumentNode::kPerUserSettings);
    ASSERT_NE(container, nullptr);
    ASSERT_EQ(container->size(), 2u);
    EXPECT_EQ(container->at(1), node);
    p.rig.block(256);
    EXPECT_EQ(p.steps(), "t@doc m@doc p0.0@own") << "the new settings' player runs once";

    // A settings node whose document has no node learns the root when it
    // enters the root's container 4.
    auto stray = bench.object<zrv::core::PerUserEngineSettings>(root_test::core()->getPerUserEngineSettingsClass());
    auto* strayNode = dynamic_cast<PerUserEngineSettingsNode*>(stray->provideNode());
    ASSERT_NE(strayNode, nullptr);
    EXPECT_EQ(strayNode->getDocumentNode(), nullptr);
    root.addChild(zrv::core::ZorvaDocumentNode::kPerUserSettings, strayNode, 2);
    EXPECT_EQ(strayNode->getDocumentNode(), &root);
    root.removeChild(zrv::core::ZorvaDocumentNode::kPerUserSettings, strayNode, 2);
}

TEST_F(PreviewNodes, TheSettingsNodeIgnoresEditsOfOtherContainersAndCannotBeCleared)
{
    NodeBench bench;
    Previews p(bench);
    Player& player = p.player(1, true);
    p.build();
    PerUserEngineSettingsNode* settings = p.settingsNode();
    root_test::CountingNode stranger;

    settings->addChild(1, &stranger, 0);
    EXPECT_EQ(settings->players().size(), 1u);
    EXPECT_EQ(stranger.getParent(), nullptr) << "not adopted";
    EXPECT_EQ(settings->getChildContainer(1), nullptr);
    // Container 0 takes players only: another node, composite or not, is
    // neither adopted nor inserted, and removing it changes nothing.
    StrangerGroupNode strangerGroup;
    for (engine::EngineNode* child :
         {static_cast<engine::EngineNode*>(&stranger), static_cast<engine::EngineNode*>(&strangerGroup)}) {
        settings->addChild(0, child, 0);
        EXPECT_EQ(settings->players().size(), 1u);
        EXPECT_EQ(child->getParent(), nullptr) << "not adopted";
        settings->removeChild(0, child, 0);
        EXPECT_EQ(settings->players().size(), 1u);
        EXPECT_EQ(player.node()->getParent(), settings);
    }
    settings->removeChild(1, player.node(), 0);
    EXPECT_EQ(settings->players().size(), 1u);
    EXPECT_EQ(player.node()->getParent(), settings);
    // Without engine assertions clearing does nothing at all.
    base::core::assertionsEnabled.store(false);
    settings->clearChildren(0);
    base::core::assertionsEnabled.store(true);
    EXPECT_EQ(settings->players().size(), 1u);
    EXPECT_EQ(player.node()->getParent(), settings);
    p.rig.block(256);
    EXPECT_EQ(p.steps(), "t@doc m@doc p0.0@own");
    EXPECT_EQ(stranger.runs, 0);
    EXPECT_EQ(strangerGroup.steps, 0);
}

TEST(PreviewNodesDeathTest, ClearingTheSettingsFailsWithEngineAssertions)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            base::core::initPoolAllocator();
            base::core::assertionsEnabled.store(true);
            NodeBench bench;
            Previews p(bench);
            p.player(0, true);
            p.build();
            p.settingsNode()->clearChildren(0);
        },
        "Not implemented");
}

TEST_F(PreviewNodes, MessagesOfThePlayerAndThePreviewTransport)
{
    NodeBench bench;
    Previews p(bench);
    Player& player = p.player(1, false);
    p.build();
    FilePreviewPlayerNode& node = *player.node();
    zrv::core::PreviewTransportNode& transport = *player.transportNode();

    engine::Arguments on;
    on.addBool(true);
    engine::Arguments voices;
    voices.addInt(6);
    engine::Arguments empty;
    struct Case {
        int32_t id;
        engine::Arguments* arguments;
        bool shown;
        int32_t voices;
    };
    const Case cases[] = {
        {0, &empty, false, 1},          // no argument: nothing
        {0, nullptr, false, 1},         // none at all
        {7, &on, false, 1},             // another id: ignored
        {0, &on, true, 1},              // shown
        {0x10000000, &voices, true, 6}, // the voice count (the player's only)
    };
    for (const Case& c : cases) {
        node.handleMessage(c.id, c.arguments);
        transport.handleMessage(c.id, c.arguments);
        EXPECT_EQ(node.isShown(), c.shown) << c.id;
        EXPECT_EQ(transport.usesDocumentTransport(), c.shown) << c.id;
        EXPECT_EQ(node.getVoiceCount(), c.voices) << c.id;
        EXPECT_EQ(transport.getVoiceCount(), 1) << c.id << ": the preview transport takes message 0 only";
    }
    // The applies store the value and send it, changed or not.
    player.player->applyIsShown(false);
    EXPECT_FALSE(player.player->getIsShown());
    EXPECT_FALSE(node.isShown());
    player.player->applyIsShown(false);
    EXPECT_FALSE(node.isShown());
    player.previewTransport->applyUseDocumentTransport(false);
    EXPECT_FALSE(player.previewTransport->getUseDocumentTransport());
    EXPECT_FALSE(transport.usesDocumentTransport());
}

TEST_F(PreviewNodes, ThePreviewTransportIsMarkedAndRunsQuietly)
{
    NodeBench bench;
    Previews p(bench);
    Player& player = p.player(1, true);
    EXPECT_FALSE(player.transport->isForwardingIsPlaying());
    player.previewTransport->onReadComplete(nullptr);
    EXPECT_TRUE(player.transport->isForwardingIsPlaying()) << "marked once its initial state has arrived";
    EXPECT_FALSE(p.documentTransport->isForwardingIsPlaying());
    p.build();
    p.rig.block(256);
    bench.manager().drainOnModelThread();
    EXPECT_TRUE(player.transport->getIsPlaying()) << "still playing";
    EXPECT_TRUE(player.transportNode()->ownTime().playing);
    // The first block of a quiet transport runs at 120 quarter notes per
    // minute: 256 samples at 48 kHz are 256 / 24000 beats.
    const int64_t advanced = player.ownTransport()->getPosition() - (int64_t{8} << 32);
    EXPECT_NEAR(static_cast<double>(advanced) / 4294967296.0, 256.0 / 48000.0 * 2.0, 1e-6);
}

// A replaced transport: the new one gets its node, quiet and marked, and
// runs the preview's time from the next block; the old node is let go of,
// deleted with its object whether that object goes now or stays.
TEST_F(PreviewNodes, AReplacedTransportsSuccessorRunsThePreviewFromTheNextBlock)
{
    for (const bool oldObjectStays : {false, true}) {
        SCOPED_TRACE(oldObjectStays ? "the old transport stays" : "the old transport goes");
        NodeBench bench;
        Previews p(bench);
        Player& player = p.player(1, true);
        p.build();
        p.rig.block(256);
        zrv::core::TransportNode* old = player.ownTransport();
        ASSERT_NE(old, nullptr);
        ASSERT_EQ(player.transportNode()->transportNode(), old);

        auto other = bench.object<zrv::core::Transport>(root_test::core()->getTransportClass());
        other->setIsPlayingRaw(true);
        other->setPlaybackStartTimeRaw(4.0);
        player.previewTransport->getClassDefinition()->getTransportRelationshipDefinition()->applyChange(
            player.previewTransport.get(), other.get());
        base::core::SmartPtr<zrv::core::Transport> kept = player.transport;
        player.transport = nullptr;
        if (!oldObjectStays)
            kept = nullptr;
        auto* successor = dynamic_cast<zrv::core::TransportNode*>(other->getNode());
        ASSERT_NE(successor, nullptr) << "made when the transport is replaced";
        EXPECT_TRUE(other->isForwardingIsPlaying()) << "marked as a preview's";
        EXPECT_EQ(player.transportNode()->transportNode(), successor);
        if (oldObjectStays) {
            EXPECT_EQ(kept->getNode(), old) << "the old node stays its object's";
        }

        EXPECT_EQ(stepsAfterDrainedBlocks(p, 2), "t@doc m@doc p0.0@own");
        EXPECT_GT(successor->getPosition(), int64_t{4} << 32) << "the successor is stepped";
        EXPECT_EQ(player.transportNode()->ownTime().position, successor->getPosition());
        // Replaced by none: the preview runs on the document's time.
        player.previewTransport->getClassDefinition()->getTransportRelationshipDefinition()->applyChange(
            player.previewTransport.get(), nullptr);
        EXPECT_EQ(player.transportNode()->transportNode(), nullptr);
        EXPECT_EQ(stepsAfterDrainedBlocks(p, 1), "t@doc m@doc p0.0@doc");
    }
}

// A transport moved from preview a to preview b before a hears of it: a
// lets go of its node as soon as b takes it, so it neither steps it nor
// deletes it when a's player goes (AddressSanitizer: b's blocks read
// nothing freed).
TEST_F(PreviewNodes, APreviewATransportMovesAwayFromLetsGoOfItsNode)
{
    NodeBench bench;
    Previews p(bench);
    Player& a = p.player(1, true);
    Player& b = p.player(1, true);
    p.build();
    p.rig.block(256);
    zrv::core::TransportNode* moved = a.ownTransport();
    ASSERT_NE(moved, nullptr);
    ASSERT_EQ(a.transportNode()->transportNode(), moved);

    b.previewTransport->getClassDefinition()->getTransportRelationshipDefinition()->applyChange(
        b.previewTransport.get(), a.transport.get());
    b.transport = a.transport;
    ASSERT_EQ(b.transportNode()->transportNode(), moved);
    EXPECT_EQ(moved->getEmbedder(), static_cast<engine::NodeEmbedder*>(b.transportNode()));
    EXPECT_EQ(a.transportNode()->transportNode(), nullptr) << "let go of by the preview it came from";
    EXPECT_EQ(stepsAfterDrainedBlocks(p, 2), "t@doc m@doc p0.0@doc p1.0@own");

    // a's player goes, its preview transport still naming the transport.
    p.settings->removeFilePreviewPlayer(a.player.get(), 0, true);
    p.players.erase(p.players.begin());
    const int64_t before = moved->getPosition();
    EXPECT_EQ(stepsAfterDrainedBlocks(p, 2), "t@doc m@doc p0.0@own");
    EXPECT_EQ(b.transport->getNode(), moved);
    EXPECT_GT(moved->getPosition(), before) << "still stepped by b";
}

// A preview built on a transport whose node another preview holds: that
// preview's deletion leaves the node to the one that took it.
TEST_F(PreviewNodes, APreviewTransportsDeletionLeavesANodeAnotherPreviewTook)
{
    NodeBench bench;
    Previews p(bench);
    Player& a = p.player(1, true);
    p.build();
    zrv::core::TransportNode* shared = a.ownTransport();
    ASSERT_NE(shared, nullptr);

    p.players.push_back(std::make_unique<Player>(bench, 1, true));
    Player& late = *p.players.back();
    late.previewTransport->setTransportRaw(a.transport.get());
    late.transport = a.transport;
    p.settings->insertFilePreviewPlayer(late.player.get(), 1);
    ASSERT_EQ(late.transportNode()->transportNode(), shared);

    p.settings->removeFilePreviewPlayer(a.player.get(), 0, true);
    p.players.erase(p.players.begin());
    EXPECT_EQ(stepsAfterDrainedBlocks(p, 2), "t@doc m@doc p0.0@own");
    EXPECT_EQ(late.transport->getNode(), shared) << "not deleted with the first preview";
    EXPECT_EQ(late.transportNode()->transportNode(), shared);
}

TEST_F(PreviewNodes, TheDocumentStatesNodesHoldTheirOnsetTimelinesNodes)
{
    NodeBench bench;
    Previews p(bench);
    auto state = bench.object<zrv::core::DocumentState>(root_test::core()->getDocumentStateClass());
    auto timelines = bench.object<zrv::core::SharedOnsetTimelines>(root_test::core()->getSharedOnsetTimelinesClass());
    state->setSharedOnsetTimelinesRaw(timelines.get());
    auto bare = bench.object<zrv::core::DocumentState>(root_test::core()->getDocumentStateClass());
    p.rig.document->setDocumentStateRaw(state.get());
    p.rig.document->setPreviewDocumentStateRaw(bare.get());
    p.build();

    auto* node = dynamic_cast<zrv::core::DocumentStateNode*>(state->getNode());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->onsetTimelinesNode(), timelines->getNode());
    EXPECT_NE(node->onsetTimelinesNode(), nullptr);
    EXPECT_TRUE(node->processCallback().isEmpty()) << "no process callback of its own";
    auto* bareNode = dynamic_cast<zrv::core::DocumentStateNode*>(bare->getNode());
    ASSERT_NE(bareNode, nullptr);
    EXPECT_EQ(bareNode->onsetTimelinesNode(), nullptr);
    p.rig.block(256);

    p.rig.engine.setRootNode(nullptr);
    EXPECT_EQ(state->getNode(), nullptr);
    EXPECT_EQ(timelines->getNode(), nullptr) << "deleted with the state's node";
    EXPECT_EQ(bare->getNode(), nullptr);
}

TEST_F(PreviewNodes, EveryPreviewNodeDeletedWithTheRootIsForgottenByItsObject)
{
    NodeBench bench;
    Previews p(bench);
    Player& player = p.player(2, true);
    p.build();
    p.rig.block(256);
    ASSERT_NE(player.track(1), nullptr);

    p.rig.engine.setRootNode(nullptr);
    EXPECT_EQ(p.settings->getNode(), nullptr);
    EXPECT_EQ(player.player->getNode(), nullptr);
    EXPECT_EQ(player.group->getNode(), nullptr);
    EXPECT_EQ(player.previewTransport->getNode(), nullptr);
    EXPECT_EQ(player.transport->getNode(), nullptr);
    for (const auto& rig : player.rigs) {
        EXPECT_EQ(rig->track->getNode(), nullptr);
        EXPECT_EQ(rig->mixer->getNode(), nullptr);
        EXPECT_EQ(rig->chain->getNode(), nullptr);
    }
}

} // namespace
