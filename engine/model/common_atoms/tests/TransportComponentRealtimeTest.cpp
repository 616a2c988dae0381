// The transport component's blocks and messages neither allocate, free,
// lock nor block once its node is built: both precisions, delays past the
// history, starts, stops, pre-roll ends and grid lines included.
#include "engine/model/common_atoms/sequencing/TransportComponent.h"

#include "TransportRig.h"

#include "engine/graph/Arguments.h"

#include "testing/atoms/NodeBench.h"
#include "testing/realtime/RealtimeKit.h"

#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using transport_rig::beats;
using zrv::common_atoms::TransportComponent;

// Everything that may allocate, such as the node, argument packs, ticks and buffers, is made
// before the scope opens, so only block processing and message handling are measured.
TEST(TransportComponentRealtime, BlocksAndMessagesAllocateNothing)
{
    atom_bench::NodeBench bench;
    auto component = bench.object<TransportComponent>(
        zrv::common_atoms::ZorvaCommonAtomsModule::instance()->getTransportComponentClass());
    // Set before attach so that the node is built with it; 300 samples reach back past one
    // 256-sample block.
    component->setAbsoluteDelayRaw(300);
    auto& node = dynamic_cast<zrv::common_atoms::TransportComponentNode&>(bench.attach(*component));
    transport_rig::TransportRig transport(48000.0, 128.0);
    transport.playAt(100, true);
    transport.jumpAt(5000, beats(2.5));
    transport.playAt(9000, false);
    transport.playAt(12000, true);
    transport.groove(2.0, 0.5);
    std::vector<engine::BeatTick> ticks(40);
    for (size_t k = 0; k < ticks.size(); ++k) {
        ticks[k].position = beats(0.25 * static_cast<double>(k));
        // Whole samples sit in the upper 32 bits; the last tick is at 39 * 6 = 234, so all 40 lie
        // inside a 256-sample block.
        ticks[k].sampleTime = static_cast<int64_t>(k * 6) << 32;
    }
    std::vector<engine::ArgumentsPtr> packs;
    packs.push_back(engine::Arguments::makeBool(true));
    // Far beyond the 8192 samples the rig's history rings hold; the later -7 covers a negative
    // delay.
    packs.push_back(engine::Arguments::makeInt(1 << 30));
    packs.push_back(engine::Arguments::makeBool(false));
    packs.push_back(engine::Arguments::makeInt(-7));
    // The rig's first block sizes its vectors. Later blocks of the same 256 frames reuse that
    // capacity, so calling block() inside the scope allocates nothing; a larger frame count there
    // would.
    engine::BlockTimeInfo& warm = transport.block(256);
    engine::ProcessCallback::invoke(node.processCallback(), &warm);
    {
        realtime_kit::RealtimeScope scope("the transport component's blocks");
        // Pass i starts at sample 256 * (i + 1): the jump at 5000 falls in pass 18, the stop at
        // 9000 in pass 34 and the restart at 12000 in pass 45, the last two during double
        // precision (passes 20 to 59).
        for (int i = 0; i < 120; ++i) {
            if (i == 20)
                node.handleMessage(TransportComponent::kPrecisionMessage, packs[0].get());
            if (i == 40)
                node.handleMessage(TransportComponent::kDelayMessage, packs[1].get());
            if (i == 60)
                node.handleMessage(TransportComponent::kPrecisionMessage, packs[2].get());
            if (i == 80)
                node.handleMessage(TransportComponent::kDelayMessage, packs[3].get());
            engine::BlockTimeInfo& time = transport.block(256);
            // block() clears the record on every call, so these fields must be filled in again
            // after it.
            time.inPreRoll = i < 30 ? 1 : 0;
            time.preRollEndOffset = i == 30 ? 17 : INT32_MIN;
            time.beatTicks = ticks.data();
            time.tickCount = static_cast<int32_t>(ticks.size());
            engine::ProcessCallback::invoke(node.processCallback(), &time);
        }
    }
    EXPECT_FALSE(node.isDoublePrecision());
}

} // namespace
