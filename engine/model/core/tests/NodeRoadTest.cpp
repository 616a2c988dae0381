// Engine objects and their nodes through the node manager, with a real
// model thread (a document manager's own) and a fake audio thread: when
// edits and messages reach the nodes, when disposed nodes and their objects
// go, forwarded applies, polyphony, and the per-user settings' players.
#include "engine/model/core/tests/NodeRoad.h"
#include "engine/model/core/ComponentWithChannelCount.h"
#include "engine/model/core/PerUserEngineSettings.h"
#include "engine/model/core/tests/model/TestPreviewPlayer.h"
#include "engine/model/core/tests/model/TestUserSettings.h"

#include "testing/peer/Documents.h"

#include "zorva_core/ChannelCount.h"
#include "zorva_core_test/TestPreviewPlayerClass.h"
#include "zorva_core_test/TestUserSettingsClass.h"

#include "ostrel/core/objects/ModelChangeListener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using base::core::SmartPtr;
using engine::NodeManager;
using ostrel::core::ModelObject;
using zrv::core_test::EventLog;
using zrv::core_test::makeNamed;
using zrv::core_test::newAtom;
using zrv::core_test::newModule;
using zrv::core_test::NodeRoad;
using zrv::core_test::TestAtom;
using zrv::core_test::TestPreviewPlayer;
using zrv::core_test::TestUserSettings;
using zrv::core_test::TestVoiceModule;
using zrv::core_test::ZorvaCoreTestModule;

using Events = std::vector<std::string>;

// A pack that counts its destruction.
class CountedArguments final : public engine::Arguments {
public:
    // Shared by the whole test program and never reset, so a test reads it first and expects that
    // value plus one. It is atomic because a pack may be destroyed on the audio thread as well as
    // on the model thread.
    static inline std::atomic<int> destroyed{0};
    ~CountedArguments() override { destroyed.fetch_add(1); }
};

TEST_F(NodeRoad, ADisposedNodeIsDetachedAtTheNextBlockAndDeletedAfterItsObjectAndAnotherBlock)
{
    // Only a raw pointer outlives the batch: the smart pointer a goes at the end of the lambda,
    // and from then on the root's list keeps the atom alive.
    TestAtom* atom = nullptr;
    onModel([&] {
        SmartPtr<TestAtom> a = newAtom("a");
        atom = a.get();
        mRoot->insertAtom(atom, 0);
        mRoot->provideNode();
    });
    // Taken while the atom is still there, since the checks below follow the node through its
    // removal. It may be read until the last drain, which deletes it.
    zrv::core_test::TestNode* node = atom->testNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(rootNode()->children().at(0), node) << "built from the relationship";

    // The atom leaves its list as deleted; the document lets it go at the
    // end of the batch, after the transaction: its disposal takes a
    // transaction of its own.
    inTransaction([&] {
        mNodes->removeChild(rootNode(), 0, node, 0);
        mRoot->removeAtom(atom, 0, true);
    });
    EXPECT_FALSE(node->disposed());
    EXPECT_EQ(rootNode()->children().size(), 1u) << "nothing before the block";

    // block() joins its thread before returning, so the checks that follow read the node's state
    // without racing the apply.
    block();
    EXPECT_TRUE(node->disposed());
    EXPECT_TRUE(rootNode()->children().isEmpty());
    EXPECT_EQ(node->detached(), 1);
    EXPECT_EQ(events(), Events{}) << "nothing is deleted by the audio thread";

    // The order drain, block, drain is what separates the two events: the first drain lets the
    // object go, and the node has to wait for one more block. Each events() call empties the log,
    // so each check sees only what is new.
    drain();
    EXPECT_EQ(events(), Events{"object a destroyed"}) << "the block that disposed of the node may still run";
    block();
    drain();
    EXPECT_EQ(events(), Events{"node a deleted"});
}

TEST_F(NodeRoad, AMessageForAnObjectWhoseParentIsBeingRemovedIsDroppedWithItsPack)
{
    // Stays usable after the module's last reference is dropped: no block runs before child's last
    // use below, and the objects are destroyed only by a drain that follows one.
    TestAtom* child = nullptr;
    SmartPtr<TestVoiceModule> module;
    onModel([&] {
        module = newModule("m");
        SmartPtr<TestAtom> x = newAtom("x");
        child = x.get();
        module->insertAtom(child, 0);
        module->provideNode();
    });
    zrv::core_test::TestNode* childNode = child->testNode();
    inTransaction([&] { module = nullptr; }); // its last reference: disposal queued
    onModel([&] { EXPECT_TRUE(mNodes->isBeingRemoved(child->getParent())); });

    const int freed = CountedArguments::destroyed.load();
    std::thread audio([&] {
        engine::ArgumentsPtr pack(new CountedArguments());
        pack->addInt(5);
        // Posting succeeds even though the parent is on its way out. The message is dropped later,
        // on the model side, so the freed pack is counted only after the drain.
        EXPECT_TRUE(childNode->postToModel(3, std::move(pack)));
    });
    audio.join();
    drain();
    EXPECT_TRUE(child->received().empty());
    EXPECT_EQ(CountedArguments::destroyed.load(), freed + 1);

    // Two rounds are needed: the first block disposes of the nodes and its drain destroys the
    // objects, then the second block and drain let the nodes be deleted.
    block();
    drain();
    block();
    drain();
    // The module goes with its atom, then its node with the atom's.
    EXPECT_EQ(events(), (Events{"object m destroyed", "object x destroyed", "node m deleted", "node x deleted"}));
}

TEST_F(NodeRoad, MessagesFromNodesReachTheirObjectsOnTheModelThread)
{
    TestAtom* atom = nullptr;
    onModel([&] {
        SmartPtr<TestAtom> a = newAtom();
        atom = a.get();
        mRoot->insertAtom(atom, 0);
        mRoot->provideNode();
    });
    std::thread audio([&] {
        // Ids 0, 1 and 2 carry 0, 10 and 20, so a swapped order or a mixed-up pack would show in
        // received(). The message with id 9 has no pack at all, and the atom notes it with the
        // value -1.
        for (int32_t i = 0; i < 3; ++i)
            atom->testNode()->postToModel(i, engine::Arguments::makeInt(10 * i));
        atom->testNode()->postToModel(9, nullptr);
    });
    audio.join();
    drain();
    EXPECT_EQ(atom->received(), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 10}, {2, 20}, {9, -1}}));
}

TEST_F(NodeRoad, WithImmediateApplyACommitAppliesAndDrainsBeforeItReturns)
{
    TestAtom* atom = nullptr;
    TestAtom* leaving = nullptr;
    onModel([&] {
        for (auto [name, slot] : {std::pair{"a", &atom}, std::pair{"b", &leaving}}) {
            SmartPtr<TestAtom> a = newAtom(name);
            *slot = a.get();
            // Both atoms go in at index 0, so b, inserted last, stands before a. That is why b is
            // removed at index 0 below.
            mRoot->insertAtom(a.get(), 0);
        }
        mRoot->provideNode();
        mNodes->setImmediateApply(true);
    });
    zrv::core_test::TestNode* leavingNode = leaving->testNode();
    onModel([&] {
        {
            // The inner braces end the transaction, and so commit it, while the batch is still
            // running. The checks right after them therefore see the effect of the commit and not
            // that of the batch's end.
            const NodeManager::Transaction transaction(*mNodes);
            atom->sendMessageToNode(4, engine::Arguments::makeInt(1));
            mNodes->removeChild(rootNode(), 0, leavingNode, 0);
        }
        EXPECT_EQ(atom->testNode()->messageCount(), 1u) << "applied at the commit";
        EXPECT_EQ(rootNode()->children().size(), 1u);
        // This test calls neither block() nor drain(), so both events expected below must come
        // from commits alone.
        mRoot->removeAtom(leaving, 0, true);
    });
    // The disposal of b, committed at the batch's end, drained there too.
    EXPECT_EQ(events(), (Events{"object b destroyed", "node b deleted"}));
}

TEST_F(NodeRoad, RunnablesRunAtTheModelThreadsNextBoundary)
{
    bool ran = false;
    onModel([&] {
        // The runnable is queued and not called in place, as the check on the next line shows.
        // Capturing ran by reference is fine because the runnable has run by the time onModel
        // returns.
        mNodes->runOnModelThread([&] { ran = true; });
        EXPECT_FALSE(ran);
    });
    EXPECT_TRUE(ran);
}

// A forwarded apply of the test module reaches the node as message
// 0x40000000 + member id with the value; without a node nothing is sent and
// a component's message is freed.
TEST_F(NodeRoad, ForwardedAppliesReachTheNodeAndNodelessComponentsFreeTheirMessages)
{
    TestAtom* atom = nullptr;
    // In no list, so this reference alone keeps the atom alive and the test has to release it
    // itself.
    SmartPtr<TestAtom> nodeless;
    onModel([&] {
        SmartPtr<TestAtom> a = newAtom();
        atom = a.get();
        mRoot->insertAtom(atom, 0);
        mRoot->provideNode();
        nodeless = newAtom();
    });
    struct Case {
        int32_t member;
        std::function<void(TestAtom*)> apply;
        int16_t type;
        // The argument's raw 64 bits, so that one field serves all three types: the double 0.25 is
        // compared as its bit pattern 0x3FD0000000000000, true as 1 and the id as -7.
        int64_t value;
    };
    const std::vector<Case> cases = {
        {9002, [](TestAtom* a) { a->applyLevel(0.25); }, engine::Arguments::DOUBLE, std::bit_cast<int64_t>(0.25)},
        {9003, [](TestAtom* a) { a->applyActive(true); }, engine::Arguments::BOOL, 1},
        {9004, [](TestAtom* a) { a->applySteps(-7); }, engine::Arguments::ID, -7},
    };
    const int freed = CountedArguments::destroyed.load();
    inTransaction([&] {
        for (const Case& c : cases) {
            c.apply(atom);
            c.apply(nodeless.get());
        }
        nodeless->sendMessageToNode(1, engine::ArgumentsPtr(new CountedArguments()));
        // Six applies and one message were made, but only the three applies on the atom with a
        // node are queued.
        EXPECT_EQ(mNodes->getQueuedOperationCount(), cases.size());
    });
    EXPECT_EQ(CountedArguments::destroyed.load(), freed + 1);
    block();
    zrv::core_test::TestNode* node = atom->testNode();
    // Must stop the test on a mismatch, because the loop below indexes the node's messages by the
    // number of cases.
    ASSERT_EQ(node->messageCount(), cases.size());
    for (uint32_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].member);
        // For member 9002, for instance, the id is 1073741824 + 9002 = 1073750826.
        EXPECT_EQ(node->message(i).id, 0x40000000 + cases[i].member);
        EXPECT_EQ(node->message(i).type, cases[i].type);
        EXPECT_EQ(node->message(i).value, cases[i].value);
    }
    // The last reference is dropped in a batch, so the disposal runs on the model thread while the
    // document and the node manager still exist; TearDown takes both away.
    onModel([&] { nodeless = nullptr; });
}

TEST_F(NodeRoad, PolyphonyComesFromTheNearestModuleForPolyphonicComponents)
{
    TestAtom* voiced = nullptr;
    TestAtom* single = nullptr;
    SmartPtr<TestAtom> alone;
    onModel([&] {
        mRoot->setVoices(4);
        for (TestAtom** slot : {&voiced, &single}) {
            SmartPtr<TestAtom> a = newAtom();
            *slot = a.get();
            mRoot->insertAtom(a.get(), 0);
        }
        // Has to come before provideNode(), because the node takes its voice count when it is
        // built; the atom left unset gets 1 although the root has 4 voices.
        voiced->setPolyphonic(true);
        alone = newAtom();
        alone->setPolyphonic(true);
        EXPECT_EQ(voiced->getPolyphony(), 4);
        EXPECT_EQ(single->getPolyphony(), 1);
        EXPECT_EQ(alone->getPolyphony(), 1) << "no module above it";
        mRoot->provideNode();
    });
    EXPECT_EQ(voiced->testNode()->getVoiceCount(), 4) << "taken when the node was built";
    EXPECT_EQ(single->testNode()->getVoiceCount(), 1);

    onModel([&] {
        mRoot->setVoices(6);
        // Called by hand after the root's voices change. The node's count is checked only after
        // the next block, which brings it from 4 to 6.
        voiced->polyphonyChanged();
        alone->polyphonyChanged(); // no node: nothing to send
    });
    block();
    EXPECT_EQ(voiced->testNode()->getVoiceCount(), 6);
    onModel([&] { alone = nullptr; });
}

TEST(ComponentWithChannelCount, MapsTheSettingToChannels)
{
    // Pairs of setting and expected channel count. Several settings share a count, and 5, 7 and -1
    // all give 0, so a caller has to be ready for 0.
    const std::vector<std::pair<int32_t, int32_t>> cases = {{0, 2}, {1, 1}, {2, 1}, {3, 2}, {4, 4},
                                                            {5, 0}, {6, 8}, {7, 0}, {-1, 0}};
    for (const auto& [setting, channels] : cases)
        EXPECT_EQ(zrv::core::ComponentWithChannelCount::getChannelCount(setting), channels) << setting;
    // This is a plain TEST without the fixture's SetUp, so the model has to be set up here before
    // an atom can be made.
    zrv::core_test::testModel();
    const SmartPtr<TestAtom> atom = newAtom();
    EXPECT_EQ(atom->getChannelCountOfSetting(), 2) << "parent while unset";
    atom->applyChannelCount(zrv::core::ChannelCount::octa());
    EXPECT_EQ(atom->getChannelCountOfSetting(), 8);
}

// Notes how many operations the open transaction held when the list
// announced each edit.
class QueuedAtAnnouncement final : public ostrel::core::ModelChangeListener {
public:
    explicit QueuedAtAnnouncement(NodeManager& nodes) : mNodes(nodes) {}
    void oneToOneChanging(ostrel::core::Relationship*, ModelObject*, bool) override {}
    void itemInserting(ostrel::core::Relationship*, ModelObject*, int32_t) override { record(); }
    void itemRemoving(ostrel::core::Relationship*, ModelObject*, int32_t, bool) override { record(); }
    void allItemsRemoving(ostrel::core::Relationship*) override { record(); }
    std::vector<size_t> queued;

private:
    // Runs inside the list's announcement, so the number tells whether the node operation of that
    // same edit was queued before or after it.
    void record() { queued.push_back(mNodes.getQueuedOperationCount()); }
    NodeManager& mNodes;
};

class PerUserSettings : public NodeRoad {
protected:
    TestPreviewPlayer* newPlayer(const std::string& name)
    {
        const auto player =
            makeNamed<TestPreviewPlayer>(ZorvaCoreTestModule::instance()->getTestPreviewPlayerClass(), name);
        // Keeps the player alive once this method returns its raw pointer, until a settings object
        // takes it into its list.
        mPlayers.push_back(player);
        return player.get();
    }
    // The settings hold the players; the test lets go of its references.
    void letGoOfPlayers() { mPlayers.clear(); }

    // Has to be emptied before a removed player can be destroyed, since a reference left here
    // would hold it. Both tests clear it inside a batch, after their inserts.
    std::vector<SmartPtr<TestPreviewPlayer>> mPlayers;
};

TEST_F(PerUserSettings, PlayersNodesFollowTheListInsertedAfterAndRemovedBefore)
{
    SmartPtr<TestUserSettings> settings;
    TestPreviewPlayer *p0 = nullptr, *p1 = nullptr, *p = nullptr;
    onModel([&] {
        settings = makeNamed<TestUserSettings>(ZorvaCoreTestModule::instance()->getTestUserSettingsClass());
        p0 = newPlayer("p0");
        p1 = newPlayer("p1");
        p = newPlayer("p");
        settings->insertFilePreviewPlayer(p0, 0);
        settings->insertFilePreviewPlayer(p1, 1);
        EXPECT_EQ(p0->getNode(), nullptr) << "without the settings' node only the list changes";
        settings->provideNode();
    });
    TestUserSettings::Node* node = settings->testNode();
    ASSERT_EQ(node->children().size(), 2u);

    QueuedAtAnnouncement announcements(*mNodes);
    onModel([&] { settings->addChangeListener(&announcements); });
    inTransaction([&] {
        settings->insertFilePreviewPlayer(p, 0);
        EXPECT_EQ(mNodes->getQueuedOperationCount(), 1u);
        letGoOfPlayers();
    });
    EXPECT_EQ(p->indexWhenAttached(), 0) << "the player was first in the list when its node was made";
    block();
    ASSERT_EQ(node->children().size(), 3u);
    EXPECT_EQ(node->children().at(0), p->getNode());
    EXPECT_EQ(node->children().at(1), p0->getNode());
    EXPECT_EQ(p->getNode()->getParent(), node);
    EXPECT_EQ(p->testNode()->attached(), 1);

    zrv::core_test::TestNode* removedNode = p0->testNode();
    // The index is 1 because p went in ahead of p0. Unlike the atom tests, this one makes no
    // removeChild call: the settings queue it themselves.
    inTransaction([&] { settings->removeFilePreviewPlayer(p0, 1, true); });
    block();
    // The insert was announced with nothing queued, the removal with its removeChild already
    // there. The 1 is not left over from the insert, whose transaction was committed and applied
    // by then.
    EXPECT_EQ(announcements.queued, (std::vector<size_t>{0, 1}))
        << "addChild queued after the insert, removeChild before the removal";
    ASSERT_EQ(node->children().size(), 2u);
    EXPECT_EQ(node->children().at(1), p1->getNode());
    EXPECT_EQ(removedNode->detached(), 1);
    EXPECT_TRUE(removedNode->disposed());
    drain();
    block();
    drain();
    EXPECT_EQ(events(), (Events{"object p0 destroyed", "node p0 deleted"}));

    onModel([&] {
        // The listener is a local of this test, so it is unregistered before it goes out of scope,
        // and before the settings are released.
        settings->removeChangeListener(&announcements);
        settings = nullptr;
    });
}

TEST_F(PerUserSettings, WithoutAnEngineOnlyTheListChanges)
{
    SmartPtr<TestUserSettings> settings;
    onModel([&] {
        settings = makeNamed<TestUserSettings>(ZorvaCoreTestModule::instance()->getTestUserSettingsClass());
        settings->provideNode();
        // A static switch that outlasts this test, so it is set back to true below. The checks in
        // between are EXPECTs for that reason: a failing ASSERT would leave the lambda early and
        // skip the reset.
        NodeManager::setEngineExists(false);
        settings->insertFilePreviewPlayer(newPlayer(""), 0);
        settings->insertFilePreviewPlayer(newPlayer(""), 0);
        // The second insert at index 0 pushed the first player to index 1, so this removes the one
        // inserted first and leaves one.
        settings->removeFilePreviewPlayer(settings->getFilePreviewPlayer(1), 1, true);
        EXPECT_EQ(settings->getFilePreviewPlayerCount(), 1u);
        EXPECT_EQ(settings->getFilePreviewPlayer(0)->getNode(), nullptr);
        NodeManager::setEngineExists(true);
        letGoOfPlayers();
    });
    block();
    EXPECT_TRUE(settings->testNode()->children().isEmpty());
    onModel([&] { settings = nullptr; });
}

TEST(PerUserEngineSettingsSchema, ReadWithoutPlayersHasAnEmptyList)
{
    // The text has no entry for the players, and the settings member is null; reading must still
    // give an object whose list can be asked for its count.
    const SmartPtr<ModelObject> object = standin::readJSON(R"json({
	class : "zorva_core.per_user_engine_settings(640)",
	object_id : 3,
	data :
	{
		"user_name(2748)" : "ada",
		"settings(6194)" : null
	}
})json",
                                                           zrv::core_test::testModel());
    auto* settings = dynamic_cast<zrv::core::PerUserEngineSettings*>(object.get());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->getUserName().toStdString(), "ada");
    EXPECT_EQ(settings->getFilePreviewPlayerCount(), 0u);
    // The name gets its value from reading although the attribute refuses changes.
    EXPECT_FALSE(settings->getClassDefinition()->getUserNameAttributeDefinition()->acceptsChanges());
}

} // namespace
