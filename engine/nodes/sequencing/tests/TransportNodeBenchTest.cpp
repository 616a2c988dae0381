// The transport made from its model object on the node bench: its node
// publishes the position and the bar phase through its shared-memory
// helper's record, read back by the user interface's side of the area.
#include "engine/nodes/sequencing/TransportNode.h"

#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"
#include "engine/model/core/transport/Transport.h"

#include "testing/atoms/NodeBench.h"
#include "testing/shared_memory/SharedMemoryArea.h"

#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace atom_bench;
using zrv::core::TransportNode;

constexpr int64_t kBeat = int64_t{1} << 32;

zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

// A transport whose helper names a record of `bytes`, its node attached,
// and the root node's three transport steps per block.
struct PublishingTransport {
    PublishingTransport(NodeBench& bench, uint32_t bytes)
        : transport(bench.object<zrv::core::Transport>(core()->getTransportClass())),
          helper(bench.object<zrv::core::EngineSharedMemoryHelper>(core()->getEngineSharedMemoryHelperClass())),
          record(bench.area().allocate(bytes))
    {
        helper->setShouldBeUpdatedByEngineRaw(true);
        helper->setSharedMemoryIdRaw(record);
        transport->setEngineSharedMemoryHelperRaw(helper.get());
        node = dynamic_cast<TransportNode*>(&bench.attach(*transport));
        engineTime.sampleRate = bench.sampleRate();
        engineTime.frames = bench.blockSize();
    }
    void block()
    {
        node->processTransport(engineTime, 0);
        node->fillTimeInfo(engineTime, documentTime, 0);
        node->writeSharedMemoryPosition(documentTime);
    }
    void moveTo(int64_t position)
    {
        node->handleMessage(TransportNode::kPlaybackStartPosition, engine::Arguments::makeInt64(position).get());
    }

    base::core::SmartPtr<zrv::core::Transport> transport;
    base::core::SmartPtr<zrv::core::EngineSharedMemoryHelper> helper;
    int32_t record;
    TransportNode* node = nullptr;
    engine::BlockTimeInfo engineTime;
    engine::BlockTimeInfo documentTime;
};

TEST(TransportNodeBench, PublishesThroughTheHelpersRecord)
{
    NodeBench bench;
    PublishingTransport t(bench, 2 * sizeof(double));
    ASSERT_GE(t.record, 0);
    ASSERT_NE(t.node, nullptr);
    t.block();
    t.moveTo(3 * kBeat);
    t.block();
    EXPECT_EQ(bench.area().load<double>(t.record, 0), 3.0) << "position";
    EXPECT_EQ(bench.area().load<double>(t.record, 8), 0.75) << "3 of the 4 quarter notes of a bar of 4/4";

    // A handle the peer withdrew: nothing more is written.
    t.helper->applySharedMemoryId(-1);
    t.moveTo(kBeat);
    t.block();
    EXPECT_EQ(bench.area().load<double>(t.record, 0), 3.0);
}

TEST(TransportNodeBench, ARecordTooSmallForTwoDoublesIsNotWritten)
{
    NodeBench bench;
    PublishingTransport t(bench, 8);
    const int32_t after = bench.area().allocate(8);
    ASSERT_NE(t.node, nullptr);
    t.moveTo(3 * kBeat);
    t.block();
    EXPECT_EQ(bench.area().load<double>(t.record, 0), 0.0);
    EXPECT_EQ(bench.area().header(after) & 0xFFFFFF, 8u) << "the next record's header is untouched";
}

// The node manager destroys a disposed transport's object before it deletes
// the node. A related object held elsewhere (the helper) forgets its node,
// which went with the transport's: it never disposes of a freed node.
TEST(TransportNodeBench, ARelatedObjectHeldElsewhereForgetsTheNodeOfADeletedTransport)
{
    NodeBench bench;
    PublishingTransport t(bench, 2 * sizeof(double));
    ASSERT_NE(t.node, nullptr);
    ASSERT_NE(t.helper->getNode(), nullptr) << "made with the transport's node";
    t.block();
    t.transport.reset();
    bench.manager().drainOnModelThread();
    EXPECT_EQ(t.helper->getNode(), nullptr);
    t.helper.reset(); // ASan: disposing of a freed node would be a use after free
}

} // namespace
