// The track group's node and engine class over a document built from model
// objects, with stand-in track nodes (TrackGroupTestSupport.h): the flags
// the shared base reads from the model, the built subtree and its step
// order, activation travelling down, the master's outport, the whole-graph
// calls with and without a master node, list edits with and without a
// node, and the refused container edits.
#include "engine/nodes/tracks/tests/TrackGroupTestSupport.h"

#include "engine/nodes/tracks/TrackNode.h"

#include "engine/graph/Arguments.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using atom_bench::NodeBench;
using group_test::FakeTrackNode;
using group_test::Project;
using zrv::core::TrackGroupNode;

class TrackGroupNodeTest : public ::testing::Test {
protected:
    // Runs before each test body, so with several tests in one process initPoolAllocator has to
    // bear being called again.
    void SetUp() override { base::core::initPoolAllocator(); }
};

// ---- the base's flags from the model ---------------------------------------

TEST_F(TrackGroupNodeTest, OnlyTheTopLevelGroupsMasterIsTheMasterTrackAndParentsFollowEveryGroupAbove)
{
    // One row per setting of the two switches. The two Active fields are written to the model, the
    // four after them are the flags expected from the nodes.
    struct Case {
        const char* what;
        bool topActive;
        bool nestedActive;
        bool masterFlag;          // the top-level group's master track
        bool directParents;       // a direct member of the top-level group
        bool nestedMasterParents; // the nested group's own master track
        bool deepParents;         // a track two groups down
    };
    // In the second row the top-level group is on and the nested one off: the direct track still
    // has active parents, while the nested master and the deep track do not. In the third row the
    // nested group is on but the one above it is off, so every expected flag is false, that of the
    // master track included.
    const Case cases[] = {
        {"all active", true, true, true, true, true, true},
        {"nested group off", true, false, true, true, false, false},
        {"top-level group off", false, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NodeBench bench;
        Project project(bench);
        // Both switches must be set before the nodes below are constructed, because the checks
        // look at the flags a node has right after its construction.
        project.top->setActiveRaw(c.topActive);
        zrv::core::TrackGroup* nested = project.group(*project.top, "nested master");
        nested->setActiveRaw(c.nestedActive);
        zrv::core::TrackGroup* deep = project.group(*nested);
        zrv::core::Track* direct = project.track(*project.top, "direct");
        zrv::core::Track* deepTrack = project.track(*deep, "deep");
        // Made again now that every flag is set (the project made them
        // with the defaults).
        FakeTrackNode master(*project.master, project.log, "m");
        FakeTrackNode directNode(*direct, project.log, "t");
        FakeTrackNode nestedMaster(*nested->getMasterTrack(), project.log, "nm");
        FakeTrackNode deepNode(*deepTrack, project.log, "d");
        // No buildChildren call follows, so its flags come from the model alone and not from a
        // parent node that passes them down.
        const TrackGroupNode deepGroup(*deep);

        EXPECT_EQ(master.isMasterTrack(), c.masterFlag);
        // For a master track its own group counts as a parent, so this follows the top-level
        // switch directly.
        EXPECT_EQ(master.areParentsActive(), c.topActive);
        EXPECT_FALSE(directNode.isMasterTrack());
        EXPECT_EQ(directNode.areParentsActive(), c.directParents);
        EXPECT_FALSE(nestedMaster.isMasterTrack()) << "a nested group's master is no master track";
        EXPECT_EQ(nestedMaster.areParentsActive(), c.nestedMasterParents);
        EXPECT_FALSE(deepNode.isMasterTrack());
        EXPECT_EQ(deepNode.areParentsActive(), c.deepParents);
        EXPECT_EQ(deepGroup.areParentsActive(), c.deepParents) << "a group's flag reflects the groups above it";
        // The deep group's own switch is left alone, so this holds in all three rows, also where a
        // group above is off. Own state and parents' state are two separate flags.
        EXPECT_TRUE(deepGroup.isChannelActive());
    }
}

TEST_F(TrackGroupNodeTest, TheMasterOfAGroupOutsideADocumentOrOfAnotherGroupIsNoMasterTrack)
{
    NodeBench bench;
    Project project(bench);
    // The top-level group of no document.
    auto loose = Project::newGroup(bench);
    auto looseMaster = Project::newTrack(bench);
    // The group must know its master before the node is made, so that the track is a real group
    // master and fails only for want of a document.
    loose->setMasterTrackRaw(looseMaster.get());
    const FakeTrackNode looseNode(*looseMaster, project.log, "loose");
    EXPECT_FALSE(looseNode.isMasterTrack());
    // Having no document does not count as being switched off: the loose group is active and
    // nothing stands above it.
    EXPECT_TRUE(looseNode.areParentsActive());
    // The document's master is its own group's, not another's.
    const FakeTrackNode master(*project.master, project.log, "m");
    EXPECT_TRUE(master.isMasterTrack());
}

// ---- building and the step order --------------------------------------------

TEST_F(TrackGroupNodeTest, TheBuiltSubtreeRunsMainTracksWithNestedGroupsInPlaceThenEffectsThenTheMaster)
{
    NodeBench bench;
    Project project(bench);
    project.track(*project.top, "t1");
    zrv::core::TrackGroup* nested = project.group(*project.top, "gm");
    project.track(*nested, "g1");
    // The true makes this an effect track. It is added between g1 and g2 on purpose, since main
    // and effect tracks are kept in separate lists and the order across the two must not matter.
    project.track(*nested, "ge", true);
    project.track(*nested, "g2");
    project.track(*project.top, "t2");
    project.track(*project.top, "e1", true);
    project.track(*project.top, "e2", true);
    TrackGroupNode& node = project.build();
    node.buildChildren(true); // a second build adds nothing

    // A nested group counts as one main child: t1, the group and t2 make three. Its own tracks g1,
    // g2 and ge sit in its own containers.
    EXPECT_EQ(node.mainTracks().size(), 3u);
    EXPECT_EQ(node.effectTracks().size(), 2u);
    EXPECT_EQ(node.getMasterTrackNode(), Project::fake(project.master));
    ASSERT_NE(Project::node(nested), nullptr);
    EXPECT_EQ(Project::node(nested)->getParentNode(), &node);
    EXPECT_GE(node.getSteps().capacity(), TrackGroupNode::kStepRoom);

    project.log.clear();
    ASSERT_TRUE(bench.run(node));
    // The group's place between t1 and t2 is filled by its whole subtree: main tracks g1 and g2,
    // effect ge, master gm. Then follow t2, the top level's effects e1 and e2, and its master.
    const std::string order = "t1 g1 g2 ge gm t2 e1 e2 master";
    EXPECT_EQ(project.log.of('p'), order);
    // The log shows what ran and this shows the stored step list. Both must give the same order.
    EXPECT_EQ(Project::steps(node), order);

    // At each depth the document is the same root node, not the group directly above.
    EXPECT_EQ(Project::fake(project.master)->document, project.root());
    EXPECT_EQ(Project::fake(nested->getMasterTrack())->document, project.root());
    EXPECT_EQ(Project::node(nested)->getDocumentNode(), project.root());
    EXPECT_TRUE(node.isInitialized());
    EXPECT_TRUE(Project::node(nested)->isInitialized());
}

TEST_F(TrackGroupNodeTest, EveryMemberIsAttachedToTheDocumentAndGetsItsSettingsOnceWhateverTheOrder)
{
    for (const bool documentFirst : {true, false}) {
        SCOPED_TRACE(documentFirst ? "document, then build" : "build, then document");
        NodeBench bench;
        Project project(bench);
        project.track(*project.top, "t1");
        zrv::core::TrackGroup* nested = project.group(*project.top, "gm");
        project.track(*nested, "g1");
        project.track(*project.top, "e1", true);
        // The node is taken straight from the model instead of through build, so that the test
        // itself decides whether the document or the children come first.
        auto* node = dynamic_cast<TrackGroupNode*>(project.top->provideNode());
        ASSERT_NE(node, nullptr);
        bench.module().adopt(*node);
        if (documentFirst)
            node->attachToDocument(project.root());
        node->buildChildren(false);
        if (!documentFirst)
            node->attachToDocument(project.root());
        node->attachToDocument(nullptr); // the first document stays
        node->attachSettingsNode();
        // With the document first, the top group's own members t1, e1 and master come before the
        // nested g1 and gm. With the children first, one walk goes down the finished tree, so g1
        // and gm stand in the nested group's place. Each name appears once, so the null document
        // was not passed on as another attachment.
        EXPECT_EQ(project.log.of('d'), documentFirst ? "t1 e1 master g1 gm" : "t1 g1 gm e1 master");
        // Settings go to the master first at each level, then to main tracks, then to effects:
        // master, t1, then gm and g1 for the nested group, then e1. This order does not depend on
        // which way the loop ran.
        EXPECT_EQ(project.log.of('s'), "master t1 gm g1 e1");
        for (zrv::core::Track* track : {project.master, nested->getMasterTrack()})
            EXPECT_EQ(Project::fake(track)->document, project.root());
    }
}

// ---- activation ---------------------------------------------------------------

TEST_F(TrackGroupNodeTest, DeactivatingAGroupDropsItsSubtreeAndReactivatingRestoresOnlyBelowActiveGroups)
{
    NodeBench bench;
    Project project(bench);
    project.track(*project.top, "t1");
    zrv::core::TrackGroup* a = project.group(*project.top, "am");
    project.track(*a, "a1");
    zrv::core::TrackGroup* b = project.group(*a, "bm");
    zrv::core::Track* b1 = project.track(*b, "b1");
    project.track(*project.top, "e1", true);
    TrackGroupNode& node = project.build();
    const auto parentsOf = [](zrv::core::Track* track) { return Project::fake(track)->areParentsActive(); };
    // Clears the log before it runs a block, so entries about activation have to be read before
    // this is called.
    const auto blockOrder = [&] {
        project.log.clear();
        EXPECT_TRUE(bench.run(node));
        return project.log.of('p');
    };
    EXPECT_EQ(blockOrder(), "t1 a1 b1 bm am e1 master");

    // A off: its subtree leaves the step list and sees its parents off.
    project.log.clear();
    a->applyActive(false);
    // The change goes down depth first with the master ahead at each level: am and a1 of the first
    // group, then bm and b1 of the group inside it.
    EXPECT_EQ(project.log.of('i'), "am a1 bm b1");
    EXPECT_EQ(project.log.of('a'), "");
    EXPECT_FALSE(Project::node(a)->isChannelActive());
    EXPECT_FALSE(Project::node(b)->areParentsActive());
    EXPECT_FALSE(parentsOf(b1));
    // The group's own master am is gone as well, not just the member tracks.
    EXPECT_EQ(blockOrder(), "t1 e1 master");
    EXPECT_EQ(Project::steps(node), "t1 e1 master");

    // B off below A off, then A on: only A's own members come back.
    b->applyActive(false);
    // Cleared after the inner group went off, so that only the effect of switching the outer one
    // on is read below.
    project.log.clear();
    a->applyActive(true);
    EXPECT_EQ(project.log.of('a'), "am a1");
    // The inner group passes on its parents' state combined with its own switch. The parents are
    // now on but the switch is off, so bm and b1 are told once more that they are inactive.
    EXPECT_EQ(project.log.of('i'), "bm b1");
    EXPECT_TRUE(Project::node(b)->areParentsActive());
    EXPECT_FALSE(parentsOf(b1));
    // Back are a1 and am, while b1 and bm stay out until their own group is switched on.
    EXPECT_EQ(blockOrder(), "t1 a1 am e1 master");

    // B on: all back.
    b->applyActive(true);
    EXPECT_TRUE(parentsOf(b1));
    EXPECT_EQ(blockOrder(), "t1 a1 b1 bm am e1 master");

    // The same value again changes nothing below.
    project.log.clear();
    a->applyActive(true);
    // Counts entries of every letter, so neither an activation nor a deactivation may have reached
    // a member.
    EXPECT_EQ(project.log.count(), 0u);
}

TEST_F(TrackGroupNodeTest, TheActiveMessageIsSentForEveryApplyAndMalformedOnesAreIgnored)
{
    NodeBench bench;
    Project project(bench);
    zrv::core::TrackGroup* a = project.group(*project.top, "am");
    TrackGroupNode& node = project.build();
    TrackGroupNode& nested = *Project::node(a);

    // The model posts even an unchanged value: a node told otherwise on its
    // own follows the model again.
    engine::Arguments off;
    off.addBool(false);
    // Goes to the node past the model, so the two now disagree: the node is off while the model
    // still says on.
    nested.handleMessage(zrv::core::track_group_messages::kActiveMessage, &off);
    EXPECT_FALSE(nested.isChannelActive());
    EXPECT_TRUE(a->getActive());
    // The model already holds true. If it skipped equal values, no message would go out and the
    // node would stay off.
    a->applyActive(true);
    EXPECT_TRUE(nested.isChannelActive());
    a->applyActive(false);
    EXPECT_FALSE(a->getActive());
    EXPECT_FALSE(nested.isChannelActive());
    // A group that is switched off adds no steps to its parent's list.
    EXPECT_FALSE(nested.flattenIntoParent());

    // A message without its flag, be it a null or an empty argument list, leaves the state as it
    // was, which is off here.
    nested.handleMessage(zrv::core::track_group_messages::kActiveMessage, nullptr);
    engine::Arguments empty;
    nested.handleMessage(zrv::core::track_group_messages::kActiveMessage, &empty);
    EXPECT_FALSE(nested.isChannelActive());
    // Another id is no activation.
    engine::Arguments on;
    on.addBool(true);
    // The node is off and the flag says on, so acting on this id would show at once. The same
    // arguments switch the node on below when they come with the right id.
    nested.handleMessage(5, &on);
    EXPECT_FALSE(nested.isChannelActive());
    nested.handleMessage(zrv::core::track_group_messages::kActiveMessage, &on);
    EXPECT_TRUE(nested.isChannelActive());
    // Only the nested group was switched. The top-level node stayed active throughout.
    EXPECT_TRUE(node.flattenIntoParent());
}

TEST_F(TrackGroupNodeTest, TheParentsStateReachesTheMasterFirstThenMainThenEffectTracks)
{
    NodeBench bench;
    Project project(bench);
    project.track(*project.top, "t1");
    project.track(*project.top, "e1", true);
    // Added after the effect track, yet expected before it in the log, since the main list is
    // walked first.
    project.track(*project.top, "t2");
    TrackGroupNode& node = project.build();
    project.log.clear();
    node.setParentsActive(false);
    EXPECT_EQ(project.log.of('i'), "master t1 t2 e1");
    // The group's own switch is still on. Inactive parents alone are enough to keep its steps out.
    EXPECT_FALSE(node.flattenIntoParent());
    node.setParentsActive(true);
    EXPECT_EQ(project.log.of('a'), "master t1 t2 e1");
    EXPECT_TRUE(node.flattenIntoParent());
}

// ---- the master's outport and the whole-graph calls ---------------------------

TEST_F(TrackGroupNodeTest, EveryOutportOfAGroupIsItsMastersOutportZero)
{
    NodeBench bench;
    Project project(bench);
    zrv::core::TrackGroup* nested = project.group(*project.top, "gm");
    // Without a name for a master the project gives the group no master track, which leads to the
    // null outport below.
    zrv::core::TrackGroup* masterless = project.group(*project.top);
    TrackGroupNode& node = project.build();
    engine::Outport* masterOut = Project::fake(project.master)->getOutport(0);
    ASSERT_NE(masterOut, nullptr);
    ASSERT_NE(masterOut, Project::fake(project.master)->getOutport(1));
    // The index is ignored and not checked against a range: 40 gives the master's outport 0 just
    // as 0 does.
    for (const uint32_t index : {0u, 1u, 3u, 40u}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(node.getOutport(index), masterOut);
        EXPECT_EQ(Project::node(nested)->getOutport(index), Project::fake(nested->getMasterTrack())->getOutport(0));
        EXPECT_EQ(Project::node(masterless)->getOutport(index), nullptr);
    }
}

TEST_F(TrackGroupNodeTest, TheWholeGraphCallsGoToMainThenEffectTracksThenTheMaster)
{
    NodeBench bench;
    Project project(bench);
    project.track(*project.top, "e1", true);
    project.track(*project.top, "t1");
    zrv::core::TrackGroup* nested = project.group(*project.top, "gm");
    project.track(*nested, "ge", true);
    project.track(*nested, "g1");
    TrackGroupNode& node = project.build();
    project.log.clear();
    node.clearAllBuffers();
    node.processRecording(nullptr);
    // The effect track was added first but comes after the main children. The nested group handles
    // its own members completely, g1, ge, gm, before the parent goes on to e1.
    EXPECT_EQ(project.log.of('c'), "t1 g1 ge gm e1 master");
    EXPECT_EQ(project.log.of('r'), "t1 g1 ge gm e1 master");
}

TEST_F(TrackGroupNodeTest, AGroupWithoutAMasterTrackSkipsTheMasterInEveryCall)
{
    NodeBench bench;
    Project project(bench, /*withMaster=*/false);
    ASSERT_EQ(project.top->getMasterTrack(), nullptr);
    project.track(*project.top, "t1");
    project.track(*project.top, "e1", true);
    TrackGroupNode& node = project.build();
    node.buildChildren(true); // still once: container 2 stays empty

    EXPECT_EQ(node.getMasterTrackNode(), nullptr);
    EXPECT_EQ(node.mainTracks().size(), 1u);
    EXPECT_EQ(node.effectTracks().size(), 1u);
    // With no master there is nothing to take an outport from, so callers must be ready for null.
    EXPECT_EQ(node.getOutport(0), nullptr);
    project.log.clear();
    ASSERT_TRUE(bench.run(node));
    node.clearAllBuffers();
    node.processRecording(nullptr);
    // Switched off only after the run, so that the run above still finds the tracks active.
    node.setParentsActive(false);
    EXPECT_EQ(project.log.of('p'), "t1 e1");
    EXPECT_EQ(project.log.of('c'), "t1 e1");
    EXPECT_EQ(project.log.of('r'), "t1 e1");
    EXPECT_EQ(project.log.of('i'), "t1 e1");
}

// ---- list edits ------------------------------------------------------------------

TEST_F(TrackGroupNodeTest, ListEditsReachTheNodeAndANewGroupArrivesBuiltAttachedAndWithTheGroupsState)
{
    NodeBench bench;
    Project project(bench);
    project.track(*project.top, "t1");
    zrv::core::TrackGroup* off = project.group(*project.top, "om");
    // Set before build, so the group's node starts switched off and needs no message.
    off->setActiveRaw(false);
    project.track(*project.top, "e1", true);
    project.track(*project.top, "e2", true);
    TrackGroupNode& node = project.build();

    // A new group with members of its own, built before it joins.
    auto fresh = Project::newGroup(bench);
    auto freshMaster = Project::newTrack(bench);
    fresh->setMasterTrackRaw(freshMaster.get());
    auto freshTrack = Project::newTrack(bench);
    fresh->insertOwnedMainTrack(freshTrack.get(), 0); // no node yet: the list only
    EXPECT_EQ(fresh->getNode(), nullptr);
    freshMaster->setNode(new FakeTrackNode(*freshMaster, project.log, "fm"));
    freshTrack->setNode(new FakeTrackNode(*freshTrack, project.log, "f1"));
    project.log.clear();
    // Index 1 lies between t1 and the switched-off group. The parent has a node, so this one call
    // also makes the new group's node, builds it, attaches it and gives it its settings.
    project.top->insertOwnedMainTrack(fresh.get(), 1);
    TrackGroupNode* freshNode = Project::node(fresh.get());
    ASSERT_NE(freshNode, nullptr);
    ASSERT_EQ(node.mainTracks().size(), 3u);
    EXPECT_EQ(node.mainTracks().at(1), freshNode);
    EXPECT_EQ(freshNode->getParentNode(), &node);
    EXPECT_TRUE(freshNode->isInitialized());
    EXPECT_EQ(freshNode->getDocumentNode(), project.root());
    // Each member appears once under each letter, with the master last for the document and first
    // for the settings, as in a tree built in one go.
    EXPECT_EQ(project.log.of('d'), "f1 fm");
    EXPECT_EQ(project.log.of('s'), "fm f1");
    project.log.clear();
    ASSERT_TRUE(bench.run(node));
    // The new group runs in its place after t1. The master om is absent because its group is still
    // off.
    EXPECT_EQ(project.log.of('p'), "t1 f1 fm e1 e2 master");

    // Into the switched-off group: its members see their parents off.
    auto late = Project::newGroup(bench);
    auto lateMaster = Project::newTrack(bench);
    late->setMasterTrackRaw(lateMaster.get());
    lateMaster->setNode(new FakeTrackNode(*lateMaster, project.log, "lm"));
    project.log.clear();
    off->insertOwnedMainTrack(late.get(), 0);
    // The late group is itself active. The flag comes from the group it was put into, and the next
    // line shows that it also reached the master below.
    EXPECT_FALSE(Project::node(late.get())->areParentsActive());
    EXPECT_FALSE(Project::fake(lateMaster.get())->areParentsActive());

    // A track without a node gets its own track node, attached to the
    // document, before it joins the container.
    auto plain = Project::newTrack(bench);
    project.top->insertOwnedEffectTrack(plain.get(), 0);
    EXPECT_EQ(project.top->getOwnedEffectTrackCount(), 3u);
    ASSERT_EQ(node.effectTracks().size(), 3u);
    auto* plainNode = dynamic_cast<zrv::core::TrackNode*>(plain->getNode());
    ASSERT_NE(plainNode, nullptr);
    EXPECT_EQ(node.effectTracks().at(0), plainNode);
    EXPECT_EQ(plainNode->getParentNode(), &node);
    // Belonging to the top-level group is not enough. This track is in the effect list and is not
    // the group's master.
    EXPECT_FALSE(plainNode->isMasterTrack());

    // Removal by index, and clearing.
    project.top->removeOwnedMainTrack(project.top->getOwnedMainTrack(0), 0, true);
    // The main list was t1, the new group and the switched-off one. With index 0 gone two are left
    // and the others move up.
    EXPECT_EQ(node.mainTracks().size(), 2u);
    EXPECT_EQ(node.mainTracks().at(0), freshNode);
    project.top->removeAllOwnedEffectTracks();
    EXPECT_EQ(node.effectTracks().size(), 0u);
    EXPECT_EQ(project.top->getOwnedEffectTrackCount(), 0u);
    project.log.clear();
    ASSERT_TRUE(bench.run(node));
    // Only the new group's tracks and the master are left: t1 and the effects were removed, and
    // the switched-off group still adds nothing, not even the lm it received.
    EXPECT_EQ(project.log.of('p'), "f1 fm master");
}

TEST_F(TrackGroupNodeTest, AnInsertedGroupJoinsTheContainerAtItsPlaceInTheList)
{
    NodeBench bench;
    Project project(bench);
    zrv::core::Track* first = project.track(*project.top, nullptr); // its own track node
    project.group(*project.top, "g1m");
    TrackGroupNode& node = project.build();
    ASSERT_EQ(node.mainTracks().size(), 2u);
    ASSERT_NE(dynamic_cast<zrv::core::TrackNode*>(first->getNode()), nullptr);
    EXPECT_EQ(node.mainTracks().at(0), first->getNode());

    // Between the track and the first group.
    auto second = Project::newGroup(bench);
    auto secondMaster = Project::newTrack(bench);
    second->setMasterTrackRaw(secondMaster.get());
    secondMaster->setNode(new FakeTrackNode(*secondMaster, project.log, "g2m"));
    project.top->insertOwnedMainTrack(second.get(), 1);
    ASSERT_EQ(node.mainTracks().size(), 3u);
    EXPECT_EQ(node.mainTracks().at(1), Project::node(second.get()));
    project.log.clear();
    ASSERT_TRUE(bench.run(node));
    // The first track is missing only because its regular node does not write to the log. The two
    // masters show that the inserted group runs ahead of the older one.
    EXPECT_EQ(project.log.of('p'), "g2m g1m master");

    // Index 2 is the older group, pushed back by the insertion. The track and the inserted group
    // must keep their places.
    project.top->removeOwnedMainTrack(project.top->getOwnedMainTrack(2), 2, true);
    ASSERT_EQ(node.mainTracks().size(), 2u);
    EXPECT_EQ(node.mainTracks().at(0), first->getNode());
    EXPECT_EQ(node.mainTracks().at(1), Project::node(second.get()));
}

TEST_F(TrackGroupNodeTest, EditsOfAGroupWithoutANodeOnlyEditTheList)
{
    NodeBench bench;
    Project project(bench);
    zrv::core::TrackGroup* nested = project.group(*project.top);
    zrv::core::Track* track = project.track(*project.top, nullptr);
    project.track(*project.top, nullptr, true);
    // Build is not called in this test, so the edits find no node for the group and must not
    // create one.
    EXPECT_EQ(project.top->getNode(), nullptr);
    EXPECT_EQ(nested->getNode(), nullptr) << "no node is made for the item";
    EXPECT_EQ(track->getNode(), nullptr);
    EXPECT_EQ(project.top->getOwnedMainTrackCount(), 2u);

    // The nested group is at index 0 and the track at index 1, so the group remains.
    project.top->removeOwnedMainTrack(track, 1, true);
    EXPECT_EQ(project.top->getOwnedMainTrackCount(), 1u);
    project.top->removeAllOwnedMainTracks();
    project.top->removeAllOwnedEffectTracks();
    EXPECT_EQ(project.top->getOwnedMainTrackCount(), 0u);
    EXPECT_EQ(project.top->getOwnedEffectTrackCount(), 0u);
    project.top->applyActive(false); // no node: only stored
    EXPECT_FALSE(project.top->getActive());
    // The node manager was asked for nothing it had to turn down, since edits without a node do
    // not get that far.
    EXPECT_EQ(bench.manager().getRefusedCount(), 0u);
}

// ---- refused container edits --------------------------------------------------------

TEST_F(TrackGroupNodeTest, TheMasterContainerCannotBeEditedThroughTheNodeManager)
{
    // In this style the test binary is started again for each death check and runs this test up to
    // the statement that must die, so the setup below is repeated in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    NodeBench bench;
    Project project(bench);
    project.track(*project.top, "t1");
    TrackGroupNode& node = project.build();
    TrackGroupNode* nodePtr = &node;
    FakeTrackNode* master = Project::fake(project.master);
    // The process that ends is the child, so the tree here stays whole and the next checks can use
    // the same node.
    EXPECT_DEATH(nodePtr->removeChild(zrv::core::track_group_messages::kMasterContainer, master, 0),
                 "Illegal state: verboten");
    EXPECT_DEATH(nodePtr->clearChildren(zrv::core::track_group_messages::kMasterContainer), "Illegal state: verboten");
    // For removal an unknown container is refused with the same text as the master container.
    // Inserting into it gives a different one.
    EXPECT_DEATH(nodePtr->removeChild(3, master, 0), "Illegal state: verboten");
}

TEST_F(TrackGroupNodeTest, AnInsertIntoAnUnknownContainerOrOfAnUnknownNodeEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    NodeBench bench;
    Project project(bench);
    zrv::core::TrackGroup* nested = project.group(*project.top);
    zrv::core::Track* extra = project.track(*nested, "x");
    TrackGroupNode& node = project.build();
    TrackGroupNode* nodePtr = &node;
    FakeTrackNode* extraNode = Project::fake(extra);
    // This node is a valid main child of the parent. Adding it to the effect container below must
    // fail because of the container and not because of the node.
    TrackGroupNode* nestedNode = Project::node(nested);
    // Here the node is an ordinary track node and only the container number 3 is unknown.
    EXPECT_DEATH(nodePtr->addChild(3, extraNode, 0), "Illegal state: Unknown track type");
    // A group is no effect or master track.
    EXPECT_DEATH(nodePtr->addChild(zrv::core::track_group_messages::kEffectContainer, nestedNode, 0),
                 "Illegal state: Unknown track type");
    // A node of another kind.
    EXPECT_DEATH(nodePtr->addChild(zrv::core::track_group_messages::kMainContainer, &bench.module(), 0),
                 "Illegal state: Unknown track type");
}

} // namespace
