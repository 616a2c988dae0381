// The node manager's three roads at once, for the thread sanitizer: the
// model thread commits a million transactions (messages, child edits,
// disposals) and drains, the audio thread applies, and eight producers post
// node-to-model messages. Everything arrives once, in order, or is counted
// as dropped.
#include "engine/graph/NodeManager.h"

#include "engine/graph/tests/NodeFakes.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <thread>
#include <vector>

namespace {

using namespace engine;
using engine::testing::FakeObject;
using engine::testing::ParentNode;
using engine::testing::RecordingNode;

constexpr int64_t kTransactions = 1000000;
constexpr int kProducers = 8;
constexpr int64_t kPostsPerProducer = 20000;

// Checks that the messages it is sent arrive in commit order.
class SequenceNode final : public zrv::core::ComponentNode {
public:
    SequenceNode() noexcept : ComponentNode(nullptr) {}
    void handleMessage(int32_t, Arguments* arguments) noexcept override
    {
        // After a mismatch the expected value restarts from the message that came, so one gap
        // counts once and not for every later message.
        if (arguments->getInt64(0) != next)
            ++outOfOrder;
        next = arguments->getInt64(0) + 1;
    }
    int64_t next = 0;
    int64_t outOfOrder = 0;
};

// Checks that each producer's messages arrive in the order it posted them.
class SequenceReceiver final : public ostrel::core::ModelObject, public NodeOwner {
public:
    ostrel::core::ObjectClassDefinition* getClassDefinition() const override { return nullptr; }
    ostrel::core::ModelObject* getModelObject() noexcept override { return this; }
    void receiveNodeMessage(int32_t producer, Arguments* arguments) override
    {
        const int64_t sequence = arguments->getInt64(0);
        // Gaps are allowed because a post may be dropped; only a repeated or older number is an
        // error. Starting at -1 lets sequence 0 pass. The message kind carries the producer's
        // index.
        if (sequence <= last[static_cast<size_t>(producer)])
            ++outOfOrder;
        last[static_cast<size_t>(producer)] = sequence;
        ++delivered;
    }
    std::vector<int64_t> last = std::vector<int64_t>(kProducers, -1);
    int64_t delivered = 0;
    int64_t outOfOrder = 0;
};

TEST(NodeManagerStress, AMillionTransactionsAndEightProducersOfNodeToModelMessages)
{
    base::core::initPoolAllocator();
    NodeManager nodes(nullptr);
    SequenceNode sink;
    ParentNode parent;
    SequenceReceiver receiver;

    std::atomic<bool> modelDone{false};
    std::atomic<int> producing{kProducers};
    std::atomic<int64_t> dropped{0};

    std::thread audio([&] {
        while (!modelDone.load(std::memory_order_acquire))
            nodes.applyPending();
        // Commits may arrive between the last pass and the moment the flag is seen, so one more
        // pass picks them up.
        nodes.applyPending();
    });
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int64_t i = 0; i < kPostsPerProducer; ++i)
                if (!nodes.postToModel(&receiver, p, Arguments::makeInt64(i)))
                    dropped.fetch_add(1);
            producing.fetch_sub(1);
        });
    }

    // Children join, and later leave and are disposed of with their objects.
    std::deque<RecordingNode*> joined;
    const int deletedBefore = RecordingNode::deleted.load();
    int created = 0;
    for (int64_t i = 0; i < kTransactions; ++i) {
        {
            // Commits at the end of the scope, so the message and any child edits of one round
            // travel together.
            const NodeManager::Transaction transaction(nodes);
            nodes.sendMessage(&sink, 1, Arguments::makeInt64(i));
            // Creates a child every 64 rounds, 1000000 / 64 = 15625 in all. Removal begins at
            // round 544, when nine have joined, and from then on the queue swings between eight
            // and nine.
            if (i % 64 == 0) {
                auto* object = new FakeObject();
                auto* child = new RecordingNode(object);
                object->setNode(child);
                nodes.addChild(&parent, 0, child, 0);
                joined.push_back(child);
                ++created;
            }
            if (i % 64 == 32 && joined.size() > 8) {
                RecordingNode* child = joined.front();
                joined.pop_front();
                // The oldest child leaves, but new ones are inserted at position 0, so it is not
                // at the position given. The container then finds it by identity.
                nodes.removeChild(&parent, 0, child, 0);
                // Queued after the removal in the same transaction, so the parent no longer lists
                // the child when it is disposed of together with its object.
                nodes.disposeNode(child, child->getNodeOwner()->getModelObject());
            }
        }
        if (i % 256 == 255)
            nodes.drainOnModelThread();
    }
    {
        // Takes out the eight children that the loop leaves behind, so that the parent ends up
        // empty and every child is deleted.
        const NodeManager::Transaction transaction(nodes);
        for (RecordingNode* child : joined) {
            nodes.removeChild(&parent, 0, child, 0);
            nodes.disposeNode(child, child->getNodeOwner()->getModelObject());
        }
    }
    for (std::thread& producer : producers)
        producer.join();
    // Set only after the last commit and after the producers have finished; the release pairs with
    // the audio thread's acquire, so its final pass sees all transactions.
    modelDone.store(true, std::memory_order_release);
    audio.join();
    // With the other threads gone, this one plays both sides until no node awaits removal and all
    // 8 * 20000 = 160000 posts are either delivered or counted as dropped.
    while (nodes.getBeingRemovedCount() != 0 || receiver.delivered + dropped.load() < kProducers * kPostsPerProducer) {
        nodes.drainOnModelThread();
        nodes.applyPending(); // hands back what waited, on this thread now
    }
    nodes.drainOnModelThread();

    EXPECT_EQ(sink.next, kTransactions);
    EXPECT_EQ(sink.outOfOrder, 0);
    EXPECT_EQ(receiver.outOfOrder, 0);
    EXPECT_EQ(receiver.delivered + dropped.load(), kProducers * kPostsPerProducer);
    // The manager's own count must agree with the number of posts that returned false.
    EXPECT_EQ(static_cast<uint64_t>(dropped.load()), nodes.getDroppedMessageCount());
    EXPECT_TRUE(parent.children[0].isEmpty());
    // Only the children are RecordingNodes here, so the deletions since the start must equal the
    // number created: none leaked, none deleted twice.
    EXPECT_EQ(RecordingNode::deleted.load(), deletedBefore + created);
    EXPECT_EQ(nodes.getLostCount(), 0u);
}

} // namespace
