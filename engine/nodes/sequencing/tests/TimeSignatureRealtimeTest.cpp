// The time-signature value node read by the transport: its messages, its
// block step, a launcher clip, pending automation events, refused hardware
// controls and its chain's interpolator neither allocate, free, lock nor
// block once the node is built.
#include "engine/model/core/transport/TimeSignatureValueAtom.h"
#include "engine/nodes/sequencing/TimeSignatureValueAtomNode.h"
#include "engine/nodes/sequencing/tests/TransportRig.h"

#include "engine/nodes/values/ValueAtomMessages.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EventBuffer.h"

#include "testing/atoms/NodeBench.h"
#include "testing/realtime/RealtimeKit.h"

#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using engine::Arguments;
using zrv::core::TimeSignatureAutomationEvent;
using zrv::core::TimeSignatureValueAtomNode;

constexpr uint32_t k3_4 = 0x0C000024;
constexpr uint32_t k7_8 = 0x1C000034;

engine::TimeSignatureEntry entry(uint32_t word, int64_t position, int32_t measure, int32_t ticks = 0)
{
    // The helper takes the word before the position, while the struct is filled position first, so
    // the order is swapped here. Callers pass positions shifted left by 32 bits: int64_t{4} << 32
    // stands for 4 whole units.
    return engine::TimeSignatureEntry{position, word, measure, ticks, false};
}

// Everything the loop needs is built first; then forty blocks run inside one realtime scope, with
// new input every fifth block up to block 25. The gaps let several blocks run on each new state
// before the next one arrives.
TEST(TimeSignatureRealtime, MessagesBlocksLauncherClipsAndAutomationAreRealtimeSafe)
{
    atom_bench::NodeBench bench;
    auto atom = bench.object<zrv::core::TimeSignatureValueAtom>(
        zrv::core::ZorvaCoreModule::instance()->getTimeSignatureValueAtomClass());
    atom->setValueRaw(static_cast<int32_t>(engine::TimeSignature::kDefault));
    atom->setAllowAutomationRaw(true);
    auto* node = dynamic_cast<TimeSignatureValueAtomNode*>(&bench.attach(*atom));
    ASSERT_NE(node, nullptr);
    transport_rig::RigOptions options;
    options.settings.isPlaying = true;
    options.timeSignatureSource = node;
    options.useBenchManager = true;
    transport_rig::TransportRig rig(options);

    // Packs and buffers made before the scope: the model thread's work.
    std::vector<engine::ArgumentsPtr> packs;
    // The packs vector keeps ownership for the whole test and handleMessage gets raw pointers, so
    // no pack is released inside the scope. The loop picks packs by index, so their order here
    // matters: 0 is 3/4, 1 the invalid word, 2 the delay, 3 the flag.
    packs.push_back(Arguments::makeTimeSignatureEvent(entry(k3_4, int64_t{4} << 32, 1)));
    packs.back()->addBool(false);
    packs.push_back(Arguments::makeTimeSignatureEvent(entry(0, 0, 0))); // an invalid word
    packs.back()->addBool(true);
    packs.push_back(Arguments::makeInt(48));    // delay
    packs.push_back(Arguments::makeBool(true)); // has track automation
    engine::EventBuffer<TimeSignatureAutomationEvent> pending(4);
    pending.push({10 << 8, entry(k7_8, int64_t{8} << 32, 2), true});
    pending.push({20 << 8, entry(k7_8, int64_t{8} << 32, 2, 12), true});
    zrv::core::TimeSignatureAutomationInterpolator interpolator;
    engine::EventBuffer<TimeSignatureAutomationEvent> lane(4);
    lane.push({5 << 8, entry(k3_4, 0, 0), true});
    lane.push({9 << 8, entry(0, 0, 0), true});
    // One block runs ahead of the scope, so whatever the first block sets up is not counted
    // against the realtime run.
    rig.block(256);
    {
        realtime_kit::RealtimeScope scope("the time-signature node's blocks");
        node->handleMessage(zrv::core::value_messages::kValue, packs[0].get());
        node->handleMessage(zrv::core::value_messages::kTimeAlignmentDelay, packs[2].get());
        for (int i = 0; i < 40; ++i) {
            if (i == 5)
                node->handleMessage(zrv::core::value_messages::kValue, packs[1].get());
            // The node is handed a pointer to the buffer, which is declared outside the loop and
            // so outlives every block that may read it.
            if (i == 10)
                node->setPendingAutomationEvents(&pending);
            if (i == 15)
                node->applyLauncherClipTimeSignature(100 << 8, entry(0, int64_t{9} << 32, 2, 24), k7_8);
            if (i == 20) {
                node->handleMessage(zrv::core::value_messages::kHasTrackAutomation, packs[3].get());
                node->applyLauncherClipTimeSignature(0, entry(0, int64_t{12} << 32, 3), k3_4);
            }
            if (i == 25) {
                node->setNormalizedValue(0.5, nullptr);
                node->stepValue(1, 0.0, 1.0, nullptr);
            }
            // Even blocks feed the two lane events and odd blocks feed null, so the paths with and
            // without events both run.
            interpolator.feed(i % 2 == 0 ? &lane : nullptr, 256);
            rig.block(i % 3 == 0 ? 1024 : 256);
        }
    }
    // Blocks 10 and 15 bring in 7/8, then the clip call at block 20 carries 3/4. The control calls
    // at block 25 must leave that word in place.
    EXPECT_EQ(node->getLastOutput().word, k3_4);
    bench.manager().drainOnModelThread();
}

} // namespace
