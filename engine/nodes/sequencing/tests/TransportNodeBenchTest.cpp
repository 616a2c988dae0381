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

TEST(TransportNodeBench, PublishesThroughTheHelpersRecord)
{
    NodeBench bench;
    auto transport = bench.object<zrv::core::Transport>(core()->getTransportClass());
    auto helper = bench.object<zrv::core::EngineSharedMemoryHelper>(core()->getEngineSharedMemoryHelperClass());
    helper->setShouldBeUpdatedByEngineRaw(true);
    const int32_t record = bench.area().allocate(2 * sizeof(double));
    ASSERT_GE(record, 0);
    helper->setSharedMemoryIdRaw(record);
    transport->setEngineSharedMemoryHelperRaw(helper.get());
    auto* node = dynamic_cast<TransportNode*>(&bench.attach(*transport));
    ASSERT_NE(node, nullptr);

    engine::BlockTimeInfo engineTime;
    engineTime.sampleRate = bench.sampleRate();
    engineTime.frames = bench.blockSize();
    engine::BlockTimeInfo documentTime;
    const auto block = [&] {
        node->processTransport(engineTime, 0);
        node->fillTimeInfo(engineTime, documentTime, 0);
        node->writeSharedMemoryPosition(documentTime);
    };
    block();
    node->handleMessage(TransportNode::kPlaybackStartPosition, engine::Arguments::makeInt64(3 * kBeat).get());
    block();
    EXPECT_EQ(bench.area().load<double>(record, 0), 3.0) << "position";
    EXPECT_EQ(bench.area().load<double>(record, 8), 0.75) << "3 of the 4 quarter notes of a bar of 4/4";

    // A handle the peer withdrew: nothing more is written.
    helper->applySharedMemoryId(-1);
    node->handleMessage(TransportNode::kPlaybackStartPosition, engine::Arguments::makeInt64(kBeat).get());
    block();
    EXPECT_EQ(bench.area().load<double>(record, 0), 3.0);
}

TEST(TransportNodeBench, ARecordTooSmallForTwoDoublesIsNotWritten)
{
    NodeBench bench;
    auto transport = bench.object<zrv::core::Transport>(core()->getTransportClass());
    auto helper = bench.object<zrv::core::EngineSharedMemoryHelper>(core()->getEngineSharedMemoryHelperClass());
    helper->setShouldBeUpdatedByEngineRaw(true);
    const int32_t record = bench.area().allocate(8);
    const int32_t after = bench.area().allocate(8);
    helper->setSharedMemoryIdRaw(record);
    transport->setEngineSharedMemoryHelperRaw(helper.get());
    auto* node = dynamic_cast<TransportNode*>(&bench.attach(*transport));
    ASSERT_NE(node, nullptr);
    engine::BlockTimeInfo engineTime;
    engineTime.sampleRate = bench.sampleRate();
    engineTime.frames = bench.blockSize();
    engine::BlockTimeInfo documentTime;
    node->handleMessage(TransportNode::kPlaybackStartPosition, engine::Arguments::makeInt64(3 * kBeat).get());
    node->processTransport(engineTime, 0);
    node->fillTimeInfo(engineTime, documentTime, 0);
    node->writeSharedMemoryPosition(documentTime);
    EXPECT_EQ(bench.area().load<double>(record, 0), 0.0);
    EXPECT_EQ(bench.area().header(after) & 0xFFFFFF, 8u) << "the next record's header is untouched";
}

} // namespace
