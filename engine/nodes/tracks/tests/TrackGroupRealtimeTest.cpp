// A built track-group subtree's blocks, activation messages, parents'
// state, child edits of the two lists' containers and whole-graph calls
// neither allocate, free, lock nor block.
#include "engine/nodes/tracks/tests/TrackGroupTestSupport.h"

#include "engine/graph/Arguments.h"

#include "testing/realtime/RealtimeKit.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using atom_bench::NodeBench;
using group_test::Project;
using zrv::core::TrackGroupNode;

// Runs 200 blocks over a three-level group tree inside a realtime scope, while activation
// messages, the parents' state and child edits arrive at staggered block numbers. What may
// allocate is done before the scope opens: the tree, its nodes, one first block and the message
// arguments. Inside the scope the loop works only on nodes and arguments that exist already. The
// sizes checked afterwards show that both removed nodes are back in their lists.
TEST(TrackGroupRealtime, BlocksMessagesActivationAndChildEditsAreRealtimeSafe)
{
    base::core::initPoolAllocator();
    NodeBench bench;
    Project project(bench);
    zrv::core::Track* t1 = project.track(*project.top, "t1");
    zrv::core::TrackGroup* a = project.group(*project.top, "am");
    project.track(*a, "a1");
    zrv::core::TrackGroup* b = project.group(*a, "bm");
    project.track(*b, "b1");
    zrv::core::Track* e1 = project.track(*project.top, "e1", true);
    project.track(*project.top, "e2", true);
    TrackGroupNode& node = project.build();
    // A block before, so that the step list has been made once.
    ASSERT_TRUE(bench.run(node));

    std::vector<engine::ArgumentsPtr> actives;
    for (const bool v : {false, true})
        actives.push_back(engine::Arguments::makeBool(v));
    TrackGroupNode* aNode = Project::node(a);
    TrackGroupNode* bNode = Project::node(b);
    engine::EngineNode* t1Node = t1->getNode();
    engine::EngineNode* e1Node = e1->getNode();
    {
        realtime_kit::RealtimeScope scope("the group subtree's blocks and edits");
        for (int32_t block = 0; block < 200; ++block) {
            // Dividing by the period numbers the messages, and the parity picks the argument:
            // block 3 gives 0, so false, and block 13 gives 1, so true. For the inner group, block
            // 19 gives 19 / 14 = 1, so true.
            const auto k = static_cast<size_t>(block);
            project.log.clear();
            if (block % 10 == 3)
                aNode->handleMessage(zrv::core::track_group_messages::kActiveMessage, actives[k / 10 % 2].get());
            if (block % 14 == 5)
                bNode->handleMessage(zrv::core::track_group_messages::kActiveMessage, actives[k / 14 % 2].get());
            // Block 7 switches the parents off, block 32 on and block 57 off again.
            if (block % 25 == 7)
                node.setParentsActive(block % 50 != 7);
            // The same node goes back in at block 80, so its removal must leave it alive.
            if (block == 60)
                node.removeChild(zrv::core::track_group_messages::kMainContainer, t1Node, 0);
            if (block == 80)
                node.addChild(zrv::core::track_group_messages::kMainContainer, t1Node, 0);
            if (block == 100)
                node.removeChild(zrv::core::track_group_messages::kEffectContainer, e1Node, 0);
            if (block == 120)
                node.addChild(zrv::core::track_group_messages::kEffectContainer, e1Node, 0);
            if (block % 40 == 0)
                node.clearAllBuffers();
            (void)bench.run(node);
            node.processRecording(nullptr);
        }
    }
    EXPECT_EQ(node.mainTracks().size(), 2u);
    EXPECT_EQ(node.effectTracks().size(), 2u);
    EXPECT_EQ(node.getSteps().getOverflowCount(), 0u);
    EXPECT_EQ(project.log.lost(), 0u);
}

} // namespace
