// The transport made from its model objects reading its tempo atom's node:
// the stream's steps, a value message and a host's locate while stopped
// neither allocate, free, lock nor block once the nodes are built.
#include "engine/model/core/transport/Transport.h"
#include "engine/nodes/sequencing/TransportNode.h"
#include "engine/nodes/values/ValueAtomMessages.h"

#include "engine/graph/Arguments.h"

#include "testing/atoms/NodeBench.h"
#include "testing/realtime/RealtimeKit.h"

#include "zorva_core/TempoValueAtom.h"
#include "zorva_core/ZorvaCoreModule.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using engine::Arguments;
using zrv::core::TransportNode;

TEST(TempoStreamRealtime, StreamStepsValueMessagesAndALocateAreRealtimeSafe)
{
    base::core::initPoolAllocator(); // the locate's report is posted from the pool
    atom_bench::NodeBench bench;
    zrv::core::ZorvaCoreModule* core = zrv::core::ZorvaCoreModule::instance();
    auto transport = bench.object<zrv::core::Transport>(core->getTransportClass());
    auto tempo = bench.object<zrv::core::TempoValueAtom>(core->getTempoValueAtomClass());
    tempo->setValueRaw(120.0);
    transport->setTempoRaw(tempo.get());
    transport->setIsPlayingRaw(true);
    auto* node = dynamic_cast<TransportNode*>(&bench.attach(*transport));
    ASSERT_NE(node, nullptr);
    engine::EngineNode* stream = tempo->getNode();
    ASSERT_NE(stream, nullptr);
    engine::BlockTimeInfo engineTime;
    engine::BlockTimeInfo documentTime;
    engineTime.sampleRate = bench.sampleRate();
    engineTime.frames = bench.blockSize();
    const auto block = [&] {
        ++engineTime.blockCounter;
        node->processTransport(engineTime, 0);
        node->fillTimeInfo(engineTime, documentTime, 0);
        documentTime.blockCounter = engineTime.blockCounter;
        node->writeSharedMemoryPosition(documentTime);
    };
    // The pack made before the scope: the model thread's work.
    engine::ArgumentsPtr ninety = Arguments::makeDouble(90.0);
    ninety->addBool(false);
    block();
    {
        realtime_kit::RealtimeScope scope("the tempo stream's blocks");
        for (int i = 0; i < 80; ++i) {
            if (i == 10)
                stream->handleMessage(zrv::core::value_messages::kValue, ninety.get());
            if (i == 70)
                node->stop();
            if (i == 75)
                node->locate(2.0);
            block();
        }
    }
    EXPECT_NEAR(static_cast<double>(documentTime.position) * 0x1p-32, 3.0, 1e-3) << "2 s at 90";
}

} // namespace
