// Once a root module's graph is built, its blocks, its rewirings (the
// converters and constants reused or taken from the model's stock) and its
// sleep and wake neither allocate, free, lock nor block.
#include "engine/nodes/devices/tests/DeviceGraphRig.h"

#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using device_rig::Component;
using device_rig::GainProcessor;
using device_rig::LevelProcessor;
using device_rig::Rig;
using zrv::core::RewireArguments;
using zrv::core::RootGenericModuleNode;
namespace wiring = zrv::core::wiring;

// The stock for the rig's graph, built as the model thread would.
engine::ArgumentsPtr stockFor(Rig& rig)
{
    auto stock = std::make_unique<wiring::WiringStock>();
    for (const auto& component : rig.components)
        for (uint32_t i = 0; i < component->settings().getInportCount(); ++i)
            wiring::addToStock(*stock, rig.root.inportFacts(*component->node, i), component->node.get(), i,
                               rig.root.getVoiceCount(), 256);
    auto room = std::make_unique<wiring::WiringStock>();
    room->converters.reserve(RootGenericModuleNode::kHeldRoom + stock->converters.size());
    room->constants.reserve(RootGenericModuleNode::kHeldRoom + stock->constants.size());
    return std::make_unique<RewireArguments>(std::move(stock), std::move(room));
}

TEST(RootModuleRealtime, BlocksAndRewiringsAreRealtimeSafe)
{
    Rig rig(4);
    Component& mono = rig.add<LevelProcessor>({}, {0});
    Component& stereo = rig.add<GainProcessor>({1}, {1});
    Component& poly = rig.add<GainProcessor>({1}, {1}, 4);
    rig.connect(stereo, 0, &mono);
    rig.connect(poly, 0, nullptr, 0, 0.5);
    rig.makeOutput(stereo);
    rig.rewire();
    ASSERT_TRUE(rig.run());
    // The changes to come, and their stocks, made off the audio thread.
    rig.connect(poly, 0, nullptr, 0, 0.25);
    engine::ArgumentsPtr changed = stockFor(rig);
    rig.connect(poly, 0, nullptr, 0, 0.5);
    engine::ArgumentsPtr same = stockFor(rig);
    engine::ArgumentsPtr threshold = engine::Arguments::makeDouble(-100.0);
    engine::ArgumentsPtr connection = engine::Arguments::makeInt(0); // inport 0 unconnected, 0.25
    connection->addObject(nullptr);
    connection->addInt(0);
    connection->addBool(true);
    connection->addDouble(0.25);
    {
        realtime_kit::RealtimeScope scope("the root module's blocks and rewirings");
        for (int i = 0; i < 8; ++i)
            rig.run();
        rig.root.handleMessage(RootGenericModuleNode::kRewireMessage, same.get());
        rig.run();
        poly.settings().handleMessage(zrv::core::ComponentSettingsNode::kReplaceMessage, connection.get());
        rig.root.handleMessage(RootGenericModuleNode::kRewireMessage, changed.get());
        rig.run();
        rig.root.markStepListDirty();
        rig.run();
        rig.root.voices().setState(1, 1);
        rig.run();
        rig.root.voices().setState(1, 0);
        rig.root.handleMessage(RootGenericModuleNode::kThresholdMessage, threshold.get());
        rig.root.deactivate();
        rig.root.activate();
        rig.run();
    }
    EXPECT_EQ(rig.root.getConverterCount(), 1u);
    EXPECT_EQ(rig.root.getConstantCount(), 1u) << "the 0.5 constant retired, the 0.25 one taken";
}

} // namespace
