// The transport made from its model object on the node bench: its node
// publishes the position and the bar phase through its shared-memory
// helper's record, read back by the user interface's side of the area; it
// moves at the tempo of its tempo atom, also after the atom's value changed.
#include "engine/nodes/sequencing/TransportNode.h"

#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"
#include "engine/model/core/transport/Transport.h"
#include "engine/nodes/values/DecimalValueAtomNode.h"

#include "testing/atoms/NodeBench.h"
#include "testing/shared_memory/SharedMemoryArea.h"

#include "zorva_core/TempoValueAtom.h"
#include "zorva_core/TempoValueType.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <cmath>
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

// A playing transport whose tempo atom (over a tempo type of 20 to 666, or
// without a type as the project documents send it) holds `tempo`, its node
// attached, run block by block as the root runs it.
struct TempoTransport {
    TempoTransport(NodeBench& b, double tempo, bool typed = true)
        : bench(b),
          transport(b.object<zrv::core::Transport>(core()->getTransportClass())),
          atom(b.object<zrv::core::TempoValueAtom>(core()->getTempoValueAtomClass())),
          type(b.object<zrv::core::TempoValueType>(core()->getTempoValueTypeClass()))
    {
        type->setMinRaw(20.0);
        type->setMaxRaw(666.0);
        type->setDefaultValueRaw(120.0);
        if (typed)
            atom->setValueTypeRaw(type.get());
        atom->setValueRaw(tempo);
        transport->setTempoRaw(atom.get());
        transport->setIsPlayingRaw(true);
        node = dynamic_cast<TransportNode*>(&bench.attach(*transport));
        engineTime.sampleRate = bench.sampleRate();
        engineTime.frames = bench.blockSize();
    }
    void block()
    {
        bench.manager().applyPending();
        ++engineTime.blockCounter;
        node->processTransport(engineTime, 0);
        node->fillTimeInfo(engineTime, documentTime, 0);
        documentTime.blockCounter = engineTime.blockCounter;
        node->writeSharedMemoryPosition(documentTime);
    }
    double beats() const { return static_cast<double>(documentTime.position) / static_cast<double>(kBeat); }
    // The beats the transport advances over one second of blocks.
    double beatsInASecond()
    {
        const double from = beats();
        const int32_t blocks = static_cast<int32_t>(bench.sampleRate()) / bench.blockSize();
        for (int32_t b = 0; b < blocks; ++b)
            block();
        return (beats() - from) * bench.sampleRate() / (blocks * bench.blockSize());
    }

    NodeBench& bench;
    base::core::SmartPtr<zrv::core::Transport> transport;
    base::core::SmartPtr<zrv::core::TempoValueAtom> atom;
    base::core::SmartPtr<zrv::core::TempoValueType> type;
    TransportNode* node = nullptr;
    engine::BlockTimeInfo engineTime;
    engine::BlockTimeInfo documentTime;
};

TEST(TransportNodeBench, TheTempoAtomsNodeIsTheTransportsTempoStream)
{
    NodeBench bench;
    TempoTransport t(bench, 120.0);
    ASSERT_NE(t.node, nullptr);
    auto* stream = dynamic_cast<zrv::core::DecimalValueAtomNode*>(t.atom->getNode());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->valueBuffer(), nullptr) << "no value before its first step";
    t.block();
    ASSERT_NE(stream->valueBuffer(), nullptr);
    EXPECT_EQ(stream->valueBuffer()->samples()[0], 120.0f);
}

TEST(TransportNodeBench, MovesAtItsTempoAtomsValueAndFollowsTheAtomsMessage)
{
    NodeBench bench;
    TempoTransport t(bench, 120.0);
    ASSERT_NE(t.node, nullptr);
    t.block(); // the first block runs at the fixed first tempo
    EXPECT_NEAR(t.beatsInASecond(), 2.0, 1e-6);
    EXPECT_DOUBLE_EQ(t.documentTime.tempo[0], 120.0);

    t.atom->applyValue(90.0);
    t.beatsInASecond(); // the smoother's glide to the new value
    EXPECT_NEAR(t.beatsInASecond(), 1.5, 1e-6);
    EXPECT_DOUBLE_EQ(t.documentTime.tempo[t.documentTime.frames - 1], 90.0);
}

TEST(TransportNodeBench, ATempoAtomWithoutAValueTypeIsNotHeldToAUnitRange)
{
    NodeBench bench;
    TempoTransport t(bench, 120.0, false);
    ASSERT_NE(t.node, nullptr);
    t.block();
    EXPECT_NEAR(t.beatsInASecond(), 2.0, 1e-6);
    t.atom->applyValue(90.0);
    t.beatsInASecond(); // the glide of a unit range's smoother
    EXPECT_NEAR(t.beatsInASecond(), 1.5, 1e-6);
}

TEST(TransportNodeBench, AHostsLocateWhileStoppedJumpsThereAtTheTempo)
{
    NodeBench bench;
    TempoTransport t(bench, 120.0);
    ASSERT_NE(t.node, nullptr);
    t.block();
    t.block();
    t.node->stop();
    t.block();
    t.node->locate(3.0);
    t.block();
    EXPECT_EQ(t.documentTime.position, 6 * kBeat) << "3 s at 120";
    EXPECT_TRUE(t.documentTime.jumped);
    EXPECT_EQ(t.documentTime.playbackStartPosition, 6 * kBeat) << "the next start begins there";
    t.node->locate(std::nan(""));
    t.block();
    EXPECT_EQ(t.documentTime.position, 6 * kBeat) << "NaN is refused";

    t.node->play();
    t.block();
    EXPECT_GE(t.documentTime.position, 6 * kBeat);
    EXPECT_LT(t.documentTime.position, 7 * kBeat);
    const int64_t playing = t.documentTime.position;
    t.node->locate(0.0);
    t.block();
    EXPECT_GT(t.documentTime.position, playing) << "a playing transport ignores a locate";
}

TEST(TransportNodeBench, AValueOutsideTheTempoTypeIsHeldToItsRange)
{
    NodeBench bench;
    TempoTransport t(bench, 1000.0);
    ASSERT_NE(t.node, nullptr);
    t.block();
    EXPECT_NEAR(t.beatsInASecond(), 666.0 / 60.0, 1e-6);
}

} // namespace
