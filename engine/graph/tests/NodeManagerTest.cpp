// The node manager with a fake audio thread: what is applied when and in
// which order, what comes back to the model thread, what full rings do, and
// what it refuses.
#include "engine/graph/NodeManager.h"

#include "engine/graph/tests/NodeFakes.h"

#include "base/core/object/Assert.h"
#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace engine;
using engine::testing::CountedArguments;
using engine::testing::FakeObject;
using engine::testing::ParentNode;
using engine::testing::RecordingNode;
using zrv::core::NodeChildContainerBase;

// Runs f on a thread of its own and waits for it: the audio thread of one
// block.
void onAudioThread(const std::function<void()>& f)
{
    // The join is what lets a test read plain members of its nodes right after the call:
    // everything f wrote on the other thread happens before join returns.
    std::thread audio(f);
    audio.join();
}

// Counts newline characters, so a text without a final newline comes out one line short. The tests
// use it to count log reports, one line each.
size_t lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// Copies the pointers in iteration order, which lets a test compare a whole child list, order
// included, in one expectation. The nodes stay owned by whoever made them.
std::vector<EngineNode*> childrenOf(const NodeChildContainerBase& container)
{
    return {container.begin(), container.end()};
}

// The manager is made on first use through nodes(), so a test that wants other ring sizes calls
// make() with its capacities before it does anything else. The assertion switch is process-wide,
// so each test starts with it on and puts back the value it found.
class NodeManagerTest : public ::testing::Test {
protected:
    // NodeManagerDeathTest is another name for this fixture but a suite of its own to gtest, so a
    // run of both calls this twice in one process.
    static void SetUpTestSuite() { base::core::initPoolAllocator(); }

    void SetUp() override { mWasAsserting = base::core::assertionsEnabled.exchange(true); }
    void TearDown() override
    {
        // The locals of the test body are already gone here while the manager still exists, unless
        // the test reset it itself. The manager goes before the assertion switch is put back, so
        // its destructor runs under the setting the test chose.
        mManager.reset();
        base::core::assertionsEnabled = mWasAsserting;
    }

    void make(const NodeManager::Capacities& capacities = {})
    {
        // The old manager has to go first. The assignment below would otherwise build the new one
        // while the old one still lives, and engineExists(), ofEngine() and current() are static:
        // they speak for one manager per process.
        mManager.reset();
        mManager = std::make_unique<NodeManager>(nullptr, capacities);
    }
    // After a test has reset mManager, the next call here quietly makes a fresh manager with
    // default capacities. A test that checks what is left after the reset must therefore not go
    // through nodes().
    NodeManager& nodes()
    {
        if (!mManager)
            make();
        return *mManager;
    }
    // The commit happens when the guard goes out of scope, after f has returned. Anything f checks
    // is seen with the transaction still open, and anything after this call is seen with it
    // committed.
    void transaction(const std::function<void()>& f)
    {
        const NodeManager::Transaction open(nodes());
        f();
    }
    // Applies without enterBlock and leaveBlock. The gate between blocks and the model thread has
    // tests of its own, and here the calling thread waits in join, so nobody else can be applying.
    void block()
    {
        onAudioThread([this] { nodes().applyPending(); });
    }

    std::unique_ptr<NodeManager> mManager;
    bool mWasAsserting = true;
};

// Both transactions with content wait in the ring when the one block runs. The node a gets message
// 1 from the older and message 2 from the newer, so a swap between transactions shows in the ids
// as well as in the child order.
TEST_F(NodeManagerTest, CommittedTransactionsApplyAtTheNextBlockOlderFirstEachInQueuedOrder)
{
    ParentNode parent;
    RecordingNode a, b;
    transaction([&] {
        nodes().addChild(&parent, 0, &a, 0);
        nodes().sendMessage(&a, 1, Arguments::makeInt64(10));
    });
    transaction([] {}); // empty: nothing to apply
    transaction([&] {
        nodes().addChild(&parent, 0, &b, 0);
        nodes().sendMessage(&a, 2, Arguments::makeInt64(20));
        nodes().sendMessage(&b, 3, nullptr);
    });
    EXPECT_FALSE(nodes().isInTransaction());
    EXPECT_EQ(NodeManager::current(), nullptr) << "current only while a transaction is open";
    EXPECT_TRUE(parent.children[0].isEmpty()) << "nothing before the block";
    EXPECT_EQ(a.count(), 0u);

    block();
    // Both nodes were added at index 0: a went in first, then b pushed it to index 1. Applied the
    // other way round the list would read a, b.
    EXPECT_EQ(childrenOf(parent.children[0]), (std::vector<EngineNode*>{&b, &a}));
    EXPECT_EQ(a.getParent(), &parent);
    EXPECT_EQ(a.attachedTo, &parent);
    ASSERT_EQ(a.count(), 2u);
    EXPECT_EQ(a.id(0), 1);
    EXPECT_EQ(a.value(0), 10);
    EXPECT_EQ(a.id(1), 2);
    EXPECT_EQ(a.value(1), 20);
    ASSERT_EQ(b.count(), 1u);
    EXPECT_EQ(b.value(0), -1) << "a message without a pack";

    block();
    EXPECT_EQ(a.count(), 2u) << "each transaction applies once";
    nodes().drainOnModelThread();
}

// The life of a disposed pair: the commit marks the object as being removed, a block disposes of
// the node and hands it back, the next drain destroys the object but only defers the node, and the
// drain after one more block deletes the node.
TEST_F(NodeManagerTest, ADisposedNodeIsDeletedAtTheDrainAfterItsObjectIsDestroyed)
{
    struct Observer final : RemovalObserver {
        bool objectRemoved(ostrel::core::ModelObject* object) override
        {
            seen.push_back(object);
            // The counter covers every FakeObject, so this holds only while no other one is
            // destroyed between the snapshot and the drain.
            objectAliveWhenSeen = FakeObject::destroyed.load() == destroyedBefore;
            return stays;
        }
        std::vector<ostrel::core::ModelObject*> seen;
        int destroyedBefore = 0;
        bool objectAliveWhenSeen = false;
        bool stays = true;
    } staying, leaving;
    leaving.stays = false;
    nodes().addRemovalObserver(&staying);
    nodes().addRemovalObserver(&leaving);

    // Two rounds are needed for the observers' answers: both see the first object, and only the
    // one that answered true is still asked about the second, hence 2 and 1 at the end.
    for (int round = 0; round < 2; ++round) {
        auto* object = new FakeObject();
        auto* node = new RecordingNode(object);
        object->setNode(node);
        const int destroyed = FakeObject::destroyed.load();
        const int deleted = RecordingNode::deleted.load();
        staying.destroyedBefore = leaving.destroyedBefore = destroyed;

        // From here the pair belongs to the manager, which deletes both at later drains. The test
        // deletes neither, and may read the node only until the drain that frees it.
        transaction([&] { EXPECT_TRUE(nodes().disposeNode(node, object)); });
        EXPECT_TRUE(nodes().isBeingRemoved(object));
        nodes().drainOnModelThread();
        EXPECT_EQ(FakeObject::destroyed.load(), destroyed) << "not applied yet";

        block();
        EXPECT_EQ(node->disposals, 1);
        EXPECT_EQ(RecordingNode::deleted.load(), deleted) << "the audio thread deletes nothing";

        nodes().drainOnModelThread();
        EXPECT_EQ(FakeObject::destroyed.load(), destroyed + 1);
        EXPECT_EQ(nodes().getBeingRemovedCount(), 0u);
        EXPECT_TRUE(staying.objectAliveWhenSeen);
        EXPECT_EQ(RecordingNode::deleted.load(), deleted) << "the block that disposed of it may still run";
        EXPECT_EQ(nodes().getDeferredNodeCount(), 1u);

        block();
        nodes().drainOnModelThread();
        EXPECT_EQ(RecordingNode::deleted.load(), deleted + 1);
        EXPECT_EQ(nodes().getDeferredNodeCount(), 0u);
    }
    EXPECT_EQ(staying.seen.size(), 2u);
    EXPECT_EQ(leaving.seen.size(), 1u) << "an observer that answers false is dropped";
}

// A node that reads another one (a destination reading a listed source)
// until a message tells it to let go (message 1).
class ReaderNode final : public RecordingNode {
public:
    // The base records the message before the pointer is dropped, so count() and id() work on a
    // reader as on a plain RecordingNode.
    void handleMessage(int32_t id, Arguments* arguments) noexcept override
    {
        RecordingNode::handleMessage(id, arguments);
        if (id == 1)
            read = nullptr;
    }
    // The rest of a block: reads what it lists.
    void step() noexcept
    {
        // This read is the point of the class: if the node were deleted too early, it would touch
        // freed memory. The node was disposed of once, so one step adds 1 to seen.
        if (read != nullptr)
            seen += read->disposals;
    }
    RecordingNode* read = nullptr;
    int seen = 0;
};

// A source destroyed without being removed first: its node is disposed of
// while a reader still lists it, and the reader hears of the removal only
// once the drain destroys the object (a weak holder forgetting it). The
// drain may run while the audio thread is still in the block that disposed
// of the node, and more than once before the next block: the node is
// deleted only after the audio thread began another block and applied the
// removal.
TEST_F(NodeManagerTest, ANodeStillListedWhenDisposedIsDeletedAfterTheAudioThreadAppliedItsRemoval)
{
    struct ForgetsTheSource final : RemovalObserver {
        bool objectRemoved(ostrel::core::ModelObject* object) override
        {
            // The observer stays registered over both rounds while its fields are set anew in
            // each, so it compares with the source of the current round before it uses the reader.
            if (object == source) {
                // In the second round this guard opens while the test's own transaction is open
                // already. The message must survive that and travel with the test's commit, or the
                // reader would keep its pointer.
                const NodeManager::Transaction transaction(*nodes);
                nodes->sendMessage(reader, 1, nullptr);
            }
            return true;
        }
        NodeManager* nodes = nullptr;
        ReaderNode* reader = nullptr;
        ostrel::core::ModelObject* source = nullptr;
    } forgets;
    nodes().addRemovalObserver(&forgets);

    for (const bool openTransaction : {false, true}) {
        SCOPED_TRACE(openTransaction ? "the drain inside an open transaction" : "the drain on its own");
        ReaderNode reader;
        auto* object = new FakeObject();
        auto* node = new RecordingNode(object);
        object->setNode(node);
        reader.read = node;
        forgets.nodes = &nodes();
        forgets.reader = &reader;
        forgets.source = object;
        const int deleted = RecordingNode::deleted.load();

        transaction([&] { nodes().disposeNode(node, object); });
        // Called straight on the test thread instead of through block(), because block k must
        // still be under way while the drains run. reader.step() below is its remainder.
        nodes().applyPending(); // block k begins: the node is disposed of and handed back
        if (openTransaction)
            nodes().beginTransaction();
        nodes().drainOnModelThread(); // meanwhile on the model thread
        // The first drain destroyed the object and made the observer queue the removal message.
        // The second comes with no new block in between, so it must not take its own call as a
        // sign that the audio thread has moved on.
        nodes().drainOnModelThread();
        if (openTransaction)
            nodes().commitTransaction();
        EXPECT_EQ(RecordingNode::deleted.load(), deleted) << "block k is not over";
        reader.step(); // the rest of block k still reads the node
        EXPECT_EQ(reader.seen, 1);
        nodes().drainOnModelThread();
        EXPECT_EQ(RecordingNode::deleted.load(), deleted);

        block(); // block k + 1 applies the removal
        EXPECT_EQ(reader.read, nullptr);
        EXPECT_EQ(RecordingNode::deleted.load(), deleted) << "the removal is not handed back yet";
        // The last condition is met here: block k + 1 applied the message and has handed its list
        // back, so nothing the audio thread holds still leads to the node.
        nodes().drainOnModelThread();
        EXPECT_EQ(RecordingNode::deleted.load(), deleted + 1);
        EXPECT_EQ(nodes().getDeferredNodeCount(), 0u);
    }
}

// Another object's message to a node whose disposal was applied, queued
// while the node's object still waits for it (committed before the drain,
// or in the transaction open while the drain runs): the node is deleted only
// after the audio thread applied the message and handed it back.
TEST_F(NodeManagerTest, AMessageQueuedToADisposedNodeReachesItBeforeItIsDeleted)
{
    for (const bool openTransaction : {false, true}) {
        SCOPED_TRACE(openTransaction ? "queued in the transaction open during the drain"
                                     : "committed before the drain");
        auto* object = new FakeObject();
        auto* node = new RecordingNode(object);
        object->setNode(node);
        const int deleted = RecordingNode::deleted.load();
        const int destroyed = FakeObject::destroyed.load();

        transaction([&] { nodes().disposeNode(node, object); });
        block(); // disposed of and handed back
        // Both ways the message is queued after the disposal was applied and before the drain that
        // destroys the object. They differ in whether the next block can already see it.
        if (openTransaction) {
            nodes().beginTransaction();
            nodes().sendMessage(node, 5, Arguments::makeInt64(9));
        } else {
            transaction([&] { nodes().sendMessage(node, 5, Arguments::makeInt64(9)); });
        }
        nodes().drainOnModelThread();
        nodes().drainOnModelThread();
        // The object does not wait for the message, only its node does, so for a while the node
        // outlives its object.
        EXPECT_EQ(FakeObject::destroyed.load(), destroyed + 1);
        EXPECT_EQ(RecordingNode::deleted.load(), deleted) << "the message is not applied yet";
        block(); // applies a committed message
        if (openTransaction) {
            // The block above found nothing committed, so it proves nothing about the message. A
            // manager that only counted blocks would delete the node here and leave a dangling
            // pointer in the open transaction.
            nodes().drainOnModelThread();
            EXPECT_EQ(RecordingNode::deleted.load(), deleted) << "the open transaction is not applied yet";
            nodes().commitTransaction();
            block();
        }
        EXPECT_EQ(RecordingNode::deleted.load(), deleted);
        // These reads must stay ahead of the drain below, which deletes the node.
        ASSERT_EQ(node->count(), 1u);
        EXPECT_EQ(node->id(0), 5);
        EXPECT_EQ(node->value(0), 9);
        nodes().drainOnModelThread();
        EXPECT_EQ(RecordingNode::deleted.load(), deleted + 1);
    }
}

// Blocks go on while a deferred node waits for nothing the audio thread has
// to apply: the next block is enough.
TEST_F(NodeManagerTest, ANodeWhoseObjectQueuedNothingIsDeletedAfterTheNextBlock)
{
    auto* object = new FakeObject();
    auto* node = new RecordingNode(object);
    object->setNode(node);
    const int deleted = RecordingNode::deleted.load();
    transaction([&] { nodes().disposeNode(node, object); });
    block();
    nodes().drainOnModelThread();
    // Draining twice without a block in between must change nothing: blocks let the node go, not
    // the number of drains.
    nodes().drainOnModelThread();
    EXPECT_EQ(RecordingNode::deleted.load(), deleted);
    // This block has no operations to apply, and still counts as the one the node was waiting for.
    block();
    nodes().drainOnModelThread();
    EXPECT_EQ(RecordingNode::deleted.load(), deleted + 1);
}

TEST_F(NodeManagerTest, MessagesForObjectsBeingRemovedAreDroppedWithTheirPacks)
{
    FakeObject kept;
    auto* leaving = new FakeObject();
    auto* leavingNode = new RecordingNode(leaving);
    leaving->setNode(leavingNode);
    transaction([&] { nodes().disposeNode(leavingNode, leaving); });

    // Only CountedArguments raise this counter. Three of the four packs below are of that kind;
    // the one that carries 42 is a plain pack and is not counted.
    const int freed = CountedArguments::destroyed.load();
    onAudioThread([&] {
        for (int64_t i = 0; i < 3; ++i) {
            ArgumentsPtr pack(new CountedArguments());
            pack->addPointer(nullptr);
            // The post to the object being removed is accepted as well: true says that the message
            // was queued, and the drain decides whether it is delivered. A null pointer in the
            // pack reads back as 0.
            EXPECT_TRUE(nodes().postToModel(i == 1 ? static_cast<NodeOwner*>(leaving) : &kept, 7, std::move(pack)));
        }
        nodes().postToModel(&kept, 8, Arguments::makeInt64(42));
    });
    nodes().drainOnModelThread();
    EXPECT_EQ(kept.received, (std::vector<FakeObject::Received>{{7, 0}, {7, 0}, {8, 42}}));
    EXPECT_TRUE(leaving->received.empty());
    EXPECT_EQ(CountedArguments::destroyed.load(), freed + 3) << "every pack freed after delivery or drop";

    block();
    nodes().drainOnModelThread();
}

TEST_F(NodeManagerTest, AFullNodeToModelQueueDropsNewMessagesAndKeepsTheQueuedOnes)
{
    NodeManager::Capacities small;
    // With room for 8 and no drain in between, the posts 0 to 7 are taken and 8, 9 and 10 are
    // dropped.
    small.nodeToModel = 8;
    make(small);
    FakeObject object;
    const int freed = CountedArguments::destroyed.load();
    int accepted = 0;
    onAudioThread([&] {
        for (int64_t i = 0; i < 11; ++i) {
            ArgumentsPtr pack(new CountedArguments());
            pack->addInt(static_cast<int32_t>(i));
            // The pack is moved in whatever the answer, so a refused post must free it itself. The
            // count of freed packs below, taken before any drain, checks that.
            accepted += nodes().postToModel(&object, 1, std::move(pack)) ? 1 : 0;
        }
    });
    EXPECT_EQ(accepted, 8);
    EXPECT_EQ(nodes().getDroppedMessageCount(), 3u);
    EXPECT_EQ(CountedArguments::destroyed.load(), freed + 3) << "the dropped packs are freed at once";

    ::testing::internal::CaptureStderr();
    nodes().drainOnModelThread();
    // A second drain with no new drops must not report the old ones again, hence a single line in
    // the captured text.
    nodes().drainOnModelThread();
    const std::string reports = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(object.received.size(), 8u);
    for (int64_t i = 0; i < 8; ++i)
        EXPECT_EQ(object.received[static_cast<size_t>(i)].value, i) << "the first eight, in order";
    EXPECT_EQ(lines(reports), 1u) << reports;

    // The records are free again.
    EXPECT_TRUE(nodes().postToModel(&object, 2, nullptr));
    // The record posted just above carries no pack, which reads as -1.
    nodes().drainOnModelThread();
    EXPECT_EQ(object.received.back(), (FakeObject::Received{2, -1}));
}

TEST_F(NodeManagerTest, ACommitWaitsForRoomInAFullTransactionRing)
{
    NodeManager::Capacities small;
    small.transactions = 2;
    make(small);
    RecordingNode node;
    auto send = [&](int64_t value) {
        transaction([&] { nodes().sendMessage(&node, 1, Arguments::makeInt64(value)); });
    };
    // Two commits fill the ring of two while no block runs. The third has to wait, so it goes on a
    // thread of its own and the test thread plays the audio thread.
    send(0);
    send(1);
    std::atomic<bool> committed{false};
    std::thread model([&] {
        send(2);
        committed = true;
    });
    // Waiting for the counter makes the next check mean something: without it, committed could be
    // false merely because the other thread had not started yet.
    while (nodes().getTransactionWaitCount() == 0)
        std::this_thread::yield();
    EXPECT_FALSE(committed.load());
    EXPECT_EQ(node.count(), 0u) << "nothing overwritten, nothing applied";
    nodes().applyPending();
    model.join();
    // The third transaction may or may not have been in the ring during the first call, depending
    // on timing. After the join it is committed for certain, so this call picks up whatever
    // remains and the total is 3 either way.
    nodes().applyPending();
    ASSERT_EQ(node.count(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(node.value(i), static_cast<int64_t>(i));
    nodes().drainOnModelThread();
}

// While the engine's blocks are stopped (idle, paused, held by the stall
// watchdog) nobody else applies: every commit applies itself, so no number
// of batches fills the ring, and blocks that start again find nothing left.
TEST_F(NodeManagerTest, WhileBlocksAreStoppedCommitsApplyThemselvesAndNeverWaitForRoom)
{
    struct Case {
        const char* ring;
        uint32_t transactions;
    };
    for (const Case& test :
         {Case{"the default ring", NodeManager::Capacities().transactions}, Case{"a ring of two", 2}}) {
        SCOPED_TRACE(test.ring);
        NodeManager::Capacities capacities;
        capacities.transactions = test.transactions;
        make(capacities);
        RecordingNode node;
        nodes().setBlocksStopped(true);
        // Far more than either ring holds: with a ring of two, a commit that did not apply itself
        // would wait for room at the third batch, with no block to make any.
        constexpr int64_t kBatches = 100000;
        for (int64_t i = 0; i < kBatches; ++i)
            transaction([&] { nodes().sendMessage(&node, 1, Arguments::makeInt64(i)); });
        EXPECT_EQ(nodes().getTransactionWaitCount(), 0u);
        EXPECT_EQ(node.count(), static_cast<uint64_t>(kBatches));
        EXPECT_EQ(node.value(0), 0);
        EXPECT_EQ(node.value(7), 7);

        // Played again: the blocks apply, the commits no longer do.
        nodes().setBlocksStopped(false);
        // The count does not move on this commit, which shows that it was queued for a block again
        // and not applied by the thread that made it.
        transaction([&] { nodes().sendMessage(&node, 1, Arguments::makeInt64(kBatches)); });
        EXPECT_EQ(node.count(), static_cast<uint64_t>(kBatches));
        onAudioThread([this] {
            // A failed ASSERT_TRUE returns from this lambda only, so a block that was not let in
            // neither applies nor leaves.
            ASSERT_TRUE(nodes().enterBlock());
            nodes().applyPending();
            nodes().leaveBlock();
        });
        EXPECT_EQ(node.count(), static_cast<uint64_t>(kBatches) + 1);
        EXPECT_EQ(nodes().getLostCount(), 0u);
        nodes().drainOnModelThread();
    }
}

// The gate between a block and the model thread's own applying: a block
// inside keeps the commits queued; a block that starts while the model
// thread applies leaves the graph alone.
TEST_F(NodeManagerTest, ABlockAndTheModelThreadNeverApplyAtOnce)
{
    // Tries the gate from inside an apply. That happens on the applying thread itself, so
    // enterBlock has to answer at once; if it waited for the gate, the test would hang.
    class GateProbe final : public RecordingNode {
    public:
        explicit GateProbe(NodeManager& manager) noexcept : mManager(manager) {}
        void handleMessage(int32_t id, Arguments* arguments) noexcept override
        {
            blockCouldEnter = mManager.enterBlock();
            // A gate that was entered is left again at once, so a probe that gets in does not keep
            // it shut for the rest of the test.
            if (blockCouldEnter)
                mManager.leaveBlock();
            RecordingNode::handleMessage(id, arguments);
        }
        // Starts as true so that the final EXPECT_FALSE also fails when no message ever reached
        // the probe.
        bool blockCouldEnter = true;

    private:
        NodeManager& mManager;
    };
    GateProbe node(nodes());
    nodes().setBlocksStopped(true);
    ASSERT_TRUE(nodes().enterBlock()); // a block still inside (a stalled one)
    transaction([&] { nodes().sendMessage(&node, 1, Arguments::makeInt64(1)); });
    EXPECT_EQ(node.count(), 0u) << "left for the block";
    nodes().leaveBlock();
    // This commit finds the gate free and applies everything queued, the older transaction first.
    // That is why the count goes to 2 and the values read 1, 2.
    transaction([&] { nodes().sendMessage(&node, 1, Arguments::makeInt64(2)); });
    ASSERT_EQ(node.count(), 2u);
    EXPECT_EQ(node.value(0), 1);
    EXPECT_EQ(node.value(1), 2);
    EXPECT_FALSE(node.blockCouldEnter) << "applied by the model thread, which held the gate";
    nodes().drainOnModelThread();
}

TEST_F(NodeManagerTest, WhatFindsTheReturnRingFullWaitsForTheNextBlock)
{
    NodeManager::Capacities small;
    // Four things come back from the first block. Two fit the ring and the other two fit the four
    // pending places, so nothing is lost, which getLostCount confirms at the end.
    small.returned = 2;
    small.pendingReturns = 4;
    make(small);
    const int deleted = RecordingNode::deleted.load();
    std::vector<FakeObject*> objects;
    transaction([&] {
        for (int i = 0; i < 3; ++i) {
            objects.push_back(new FakeObject());
            auto* node = new RecordingNode(objects.back());
            objects.back()->setNode(node);
            nodes().disposeNode(node, objects.back());
        }
    });
    const int destroyed = FakeObject::destroyed.load();
    block(); // three nodes and the list: two in the ring, two waiting
    nodes().drainOnModelThread();
    EXPECT_EQ(FakeObject::destroyed.load(), destroyed + 2);
    EXPECT_EQ(nodes().getBeingRemovedCount(), 1u);
    // The third object is only destroyed after this block, so its node starts its wait one drain
    // later than the first two: they are deleted at the next drain, it needs another block.
    block(); // hands the waiting two back
    nodes().drainOnModelThread();
    EXPECT_EQ(FakeObject::destroyed.load(), destroyed + 3);
    EXPECT_EQ(RecordingNode::deleted.load(), deleted + 2) << "the first two, a block after their disposal";
    EXPECT_EQ(nodes().getBeingRemovedCount(), 0u);
    block();
    nodes().drainOnModelThread();
    EXPECT_EQ(RecordingNode::deleted.load(), deleted + 3);
    EXPECT_EQ(nodes().getLostCount(), 0u);
}

TEST_F(NodeManagerTest, InImmediateApplyACommitAppliesAndDrainsBeforeItReturns)
{
    // No block() and no explicit drain follow in this test: the checks after the transaction see
    // what the commit alone has done.
    nodes().setImmediateApply(true);
    ParentNode parent;
    RecordingNode child;
    auto* object = new FakeObject();
    auto* node = new RecordingNode(object);
    object->setNode(node);
    const int destroyed = FakeObject::destroyed.load();
    transaction([&] {
        nodes().addChild(&parent, 0, &child, 0);
        nodes().disposeNode(node, object);
    });
    EXPECT_EQ(childrenOf(parent.children[0]), std::vector<EngineNode*>{&child});
    EXPECT_EQ(FakeObject::destroyed.load(), destroyed + 1);
}

TEST_F(NodeManagerTest, TheSinkSendsAForwardedValueInAOneSlotPack)
{
    using ostrel::core::NodeMessageArgument;
    FakeObject object;
    RecordingNode node(&object);
    object.setNode(&node);
    FakeObject nodeless;
    // postNodeMessage is a free function and does not go through nodes(), so the manager has to be
    // made here or the first message would find no sink.
    make();

    // Outside a transaction the message gets one of its own.
    ostrel::core::postNodeMessage(&object, ostrel::core::forwardedValueMessageId(9), NodeMessageArgument::makeId(-3));
    transaction([&] {
        ostrel::core::postNodeMessage(&object, 0x40000010, NodeMessageArgument::makeBool(true));
        ostrel::core::postNodeMessage(&object, 0x40000011, NodeMessageArgument::makeDouble(0.5));
        ostrel::core::postNodeMessage(&nodeless, 0x40000012, NodeMessageArgument::makeBool(true));
        // The message with id 9 is not among these two: it was posted before this transaction
        // opened and is already committed.
        EXPECT_EQ(nodes().getQueuedOperationCount(), 2u) << "nothing for an object without a node";
    });
    block();
    ASSERT_EQ(node.count(), 3u);
    EXPECT_EQ(node.id(0), 0x40000009);
    EXPECT_EQ(node.value(0), -3);
    EXPECT_EQ(node.id(1), 0x40000010);
    EXPECT_EQ(node.value(1), 1);
    EXPECT_EQ(node.id(2), 0x40000011);
    // The pack's slot holds 64 bits and the double travels as its bit pattern, not rounded to an
    // integer. A bool arrives as 1, and the id as its signed value, -3.
    EXPECT_EQ(node.value(2), std::bit_cast<int64_t>(0.5));
    nodes().drainOnModelThread();

    mManager.reset();
    ostrel::core::postNodeMessage(&object, 0x40000013, NodeMessageArgument::makeBool(true));
    EXPECT_EQ(node.count(), 3u) << "no sink once the manager is gone";
}

// Without engine assertions every refusal is logged once per kind and queues
// nothing; a refused message frees its pack.
TEST_F(NodeManagerTest, WithoutAssertionsBadPointersAreRefusedAndLogged)
{
    // TearDown puts the switch back, so turning it off here does not reach the tests that follow.
    base::core::assertionsEnabled = false;
    ParentNode parent;
    RecordingNode child;
    FakeObject object;
    const int freed = CountedArguments::destroyed.load();
    struct Case {
        const char* what;
        std::function<void()> call;
    };
    const std::vector<Case> cases = {
        {"null parent", [&] { nodes().addChild(nullptr, 0, &child, 0); }},
        {"null child", [&] { nodes().addChild(&parent, 0, nullptr, 0); }},
        {"own child", [&] { nodes().addChild(&parent, 0, &parent, 0); }},
        {"remove from null", [&] { nodes().removeChild(nullptr, 0, &child, 0); }},
        {"remove null", [&] { nodes().removeChild(&parent, 0, nullptr, 0); }},
        {"remove from itself", [&] { nodes().removeChild(&parent, 0, &parent, 0); }},
        {"clear null", [&] { nodes().clearChildren(nullptr, 0); }},
        {"message to null", [&] { nodes().sendMessage(nullptr, 1, ArgumentsPtr(new CountedArguments())); }},
        {"dispose null", [&] { nodes().disposeNode(nullptr, &object); }},
    };
    ::testing::internal::CaptureStderr();
    transaction([&] {
        for (int pass = 0; pass < 2; ++pass)
            for (const Case& c : cases)
                c.call();
        EXPECT_EQ(nodes().getQueuedOperationCount(), 0u);
    });
    onAudioThread([&] { EXPECT_FALSE(nodes().postToModel(nullptr, 1, ArgumentsPtr(new CountedArguments()))); });
    nodes().drainOnModelThread();
    nodes().sendMessage(&child, 1, nullptr); // no transaction open
    nodes().addChild(&parent, 0, &child, 0);
    const std::string reports = ::testing::internal::GetCapturedStderr();
    // Nine cases in two passes make 18, the post to a null object is one more, and the two calls
    // without a transaction bring it to 21.
    EXPECT_EQ(nodes().getRefusedCount(), 2 * cases.size() + 3);
    // Two of the three packs come from the message to a null node, one per pass, and the third
    // from the refused post.
    EXPECT_EQ(CountedArguments::destroyed.load(), freed + 3);
    // parent, child, itself, node (null node), object, no transaction
    EXPECT_EQ(lines(reports), 6u) << reports;
    // The 21 refusals share six texts: adding to, removing from and clearing a null parent are one
    // kind, and so are adding a node to itself and removing it from itself.
    for (const char* text : {"parent cannot be null", "child cannot be null", "Cannot add node as child to itself",
                             "node cannot be null", "object cannot be null", "no transaction is open"})
        EXPECT_NE(reports.find(text), std::string::npos) << text << "\n" << reports;
    block();
    EXPECT_TRUE(parent.children[0].isEmpty());
    EXPECT_EQ(parent.getParent(), nullptr);
}

using NodeManagerDeathTest = NodeManagerTest;

TEST_F(NodeManagerDeathTest, WithAssertionsBadPointersEndTheProcess)
{
    // In this style gtest starts the test program afresh for each death check and runs only this
    // test up to the statement, instead of forking a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ParentNode parent;
    RecordingNode child;
    struct Case {
        const char* message;
        std::function<void()> call;
    };
    const std::vector<Case> cases = {
        {"parent cannot be null", [&] { nodes().addChild(nullptr, 0, &child, 0); }},
        {"child cannot be null", [&] { nodes().addChild(&parent, 0, nullptr, 0); }},
        {"Cannot add node as child to itself", [&] { nodes().addChild(&parent, 0, &parent, 0); }},
        {"parent cannot be null", [&] { nodes().removeChild(nullptr, 0, &child, 0); }},
        {"child cannot be null", [&] { nodes().removeChild(&parent, 0, nullptr, 0); }},
        {"Cannot remove node as child from itself", [&] { nodes().removeChild(&child, 0, &child, 0); }},
        {"parent cannot be null", [&] { nodes().clearChildren(nullptr, 1); }},
        {"node cannot be null", [&] { nodes().sendMessage(nullptr, 1, nullptr); }},
        {"object cannot be null", [&] { nodes().postToModel(nullptr, 1, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The text is matched as a regular expression against what the dying process wrote to
        // stderr. The statement runs only in that process, so the transaction it opens leaves no
        // trace in this one.
        EXPECT_DEATH(transaction(c.call), c.message);
    }
    // The same call as in the third case, matched against the other half of the output: the failed
    // condition itself.
    EXPECT_DEATH(transaction([&] { nodes().addChild(&parent, 0, &parent, 0); }), "parent != child");
}

TEST_F(NodeManagerTest, BeginningAgainDropsTheOpenTransaction)
{
    RecordingNode node;
    ::testing::internal::CaptureStderr();
    nodes().beginTransaction();
    nodes().sendMessage(&node, 1, nullptr);
    // Message 1 goes with the transaction dropped here, so only id 2 reaches the node. Engine
    // assertions are on in this test and the process goes on: this misuse is reported in one line
    // and does not end it.
    nodes().beginTransaction();
    nodes().sendMessage(&node, 2, nullptr);
    nodes().commitTransaction();
    const std::string reports = ::testing::internal::GetCapturedStderr();
    block();
    ASSERT_EQ(node.count(), 1u);
    EXPECT_EQ(node.id(0), 2);
    EXPECT_EQ(lines(reports), 1u) << reports;
    nodes().drainOnModelThread();
}

// Whatever is still queued when the manager goes is freed; the objects still
// waiting are destroyed (the leak check of the sanitizer build sees the rest).
TEST_F(NodeManagerTest, DestroyingTheManagerFreesWhatIsQueued)
{
    FakeObject receiver;
    auto* waiting = new FakeObject();
    auto* handedBack = new FakeObject();
    auto* waitingNode = new RecordingNode(waiting);
    auto* handedBackNode = new RecordingNode(handedBack);
    // From here the test puts one thing in each place the manager can hold: a disposal handed back
    // by a block, one committed but not applied, a message in an open transaction, and a message
    // on its way to the model.
    const int destroyed = FakeObject::destroyed.load();
    transaction([&] { nodes().disposeNode(handedBackNode, handedBack); });
    block();
    transaction([&] { nodes().disposeNode(waitingNode, waiting); });
    nodes().beginTransaction();
    nodes().sendMessage(waitingNode, 1, Arguments::makeInt(1));
    nodes().postToModel(&receiver, 1, Arguments::makeInt(2));
    mManager.reset();
    // Both objects count, the one whose disposal was applied and the one whose disposal was still
    // queued.
    EXPECT_EQ(FakeObject::destroyed.load(), destroyed + 2);
    EXPECT_TRUE(receiver.received.empty()) << "nothing is delivered on the way out";
    EXPECT_FALSE(NodeManager::engineExists());
    EXPECT_EQ(NodeManager::ofEngine(), nullptr);
    // The node handed back gets no delete here, since the manager had already taken it over when
    // its disposal was applied. This one was still the test's.
    delete waitingNode; // its disposal never ran
}

} // namespace
