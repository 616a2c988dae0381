// The plug-in parameter node on the node bench with a recording device
// node: the block's value held to 0..1, obsolete parameters, values the
// plug-in reported (not sent back by VST 2, sent back once with the no-echo
// flag by VST 3), held values during the plug-in's edits, and idling.
#include "engine/nodes/values/PluginDeviceParameterAtomNode.h"

#include "engine/model/core/plugin/Vst2PluginDeviceParameterAtom.h"
#include "engine/model/core/plugin/Vst3PluginDeviceParameterAtom.h"

#include "testing/atoms/NodeBench.h"

#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using namespace atom_bench;
using zrv::core::PluginDeviceParameterAtomNode;
namespace msg = zrv::core::plugin_parameter_messages;

zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

// The defaulted comparison is exact on the float, so an expected 0.6f matches only if the node
// narrows the double 0.6 to the same float, and it also fails on a wrong index or flag.
struct Change {
    int32_t index;
    float value;
    bool noEcho;
    bool operator==(const Change&) const = default;
};

// Called on the audio thread: room is made first.
class DeviceNode final : public zrv::core::PluginParameterChangeSink {
public:
    // clear() keeps the capacity, so this one reservation serves every later block. Up to 64
    // changes a block fit without push_back allocating inside the noexcept callback, where a
    // thrown bad_alloc would end the program.
    DeviceNode() { changes.reserve(64); }
    void queueParameterChange(int32_t index, float value, bool noEcho) noexcept override
    {
        changes.push_back({index, value, noEcho});
    }
    std::vector<Change> changes;
};

struct Parameter {
    // The bench must be declared before the Parameter in a test, because the atom and its node are
    // made through it.
    Parameter(NodeBench& bench, bool vst3)
    {
        if (vst3)
            atom =
                bench.object<zrv::core::Vst3PluginDeviceParameterAtom>(core()->getVst3PluginDeviceParameterAtomClass());
        else
            atom =
                bench.object<zrv::core::Vst2PluginDeviceParameterAtom>(core()->getVst2PluginDeviceParameterAtomClass());
        // Index and value are set before attach, since the node takes its starting state from the
        // atom. 0.5 is exact in binary, so it survives narrowing to float and can be compared with
        // EXPECT_EQ.
        atom->setPluginParamIndexRaw(7);
        atom->setGuiValueRaw(0.5);
        // The cast gives null if the atom makes another kind of node. A constructor cannot use
        // ASSERT, so the first test checks the pointer.
        node = dynamic_cast<PluginDeviceParameterAtomNode*>(&bench.attach(*atom));
        if (node != nullptr)
            node->setDeviceNode(&device);
    }
    // Message 2 as the atom sends it, then one block.
    std::vector<Change> value(NodeBench& bench, double v, bool fromPlugin = false, bool pluginHasIt = false)
    {
        // The node reads the arguments by position: the value, then whether the plug-in sent it,
        // then whether the plug-in already holds it.
        engine::ArgumentsPtr arguments = engine::Arguments::makeDouble(v);
        arguments->addBool(fromPlugin);
        arguments->addBool(pluginHasIt);
        node->handleMessage(msg::kValueMessage, arguments.get());
        return block(bench);
    }
    // Handling the message queues nothing that could be returned yet; what the flag changes shows
    // in the block run after it.
    std::vector<Change> flag(NodeBench& bench, int32_t id, bool on)
    {
        engine::ArgumentsPtr arguments = engine::Arguments::makeBool(on);
        node->handleMessage(id, arguments.get());
        return block(bench);
    }
    std::vector<Change> block(NodeBench& bench)
    {
        // Clearing first limits the result to this block, and returning a copy keeps it intact
        // when a later block clears the list again.
        device.changes.clear();
        bench.run(*node);
        return device.changes;
    }
    base::core::SmartPtr<zrv::core::PluginDeviceParameterAtom> atom;
    PluginDeviceParameterAtomNode* node = nullptr;
    DeviceNode device;
};

using Changes = std::vector<Change>;

TEST(PluginParameterNode, StartsFromTheAtomAndHoldsTheBlockValueToTheRange)
{
    NodeBench bench;
    Parameter p(bench, false);
    ASSERT_NE(p.node, nullptr);
    EXPECT_EQ(p.node->getParameterIndex(), 7);
    EXPECT_EQ(p.node->getLastSentValue(), 0.5);
    // -1.0 lies outside 0..1, so it cannot be mistaken for a real held value.
    EXPECT_EQ(p.node->getPluginHeldValue(), -1.0);
    EXPECT_TRUE(p.block(bench).empty()) << "the atom's value is the plug-in's already";
    struct Case {
        double in;
        float queued;
    };
    // Each held result differs from the one before it: 0.5 at the start, then 1, 0, 0.25, 1 and 0.
    // Two neighbours with the same result would make the second queue nothing, so keep this when
    // adding cases. NaN comes out as 0.
    const Case cases[] = {
        {1.3, 1.0f}, {-0.2, 0.0f}, {0.25, 0.25f}, {1.7, 1.0f}, {std::numeric_limits<double>::quiet_NaN(), 0.0f}};
    for (const Case& c : cases)
        EXPECT_EQ(p.value(bench, c.in), (Changes{{7, c.queued, false}})) << c.in;
    EXPECT_TRUE(p.value(bench, -3.0).empty()) << "0 again: nothing new";
}

TEST(PluginParameterNode, AnObsoleteParameterQueuesNothing)
{
    NodeBench bench;
    Parameter p(bench, true);
    EXPECT_TRUE(p.flag(bench, msg::kObsoleteMessage, true).empty());
    EXPECT_TRUE(p.value(bench, 0.9).empty());
    // Clearing the flag carries no value. The 0.9 queued here is the one set while the parameter
    // was obsolete, so the node keeps following its value and compares it with the last one sent,
    // still 0.5.
    EXPECT_EQ(p.flag(bench, msg::kObsoleteMessage, false), (Changes{{7, 0.9f, false}}));
}

// What the plug-in reported goes back only to a VST 3 plug-in, once,
// flagged not to be echoed to its editor.
TEST(PluginParameterNode, AReportedValueGoesBackOnlyToVst3WithTheNoEchoFlag)
{
    for (bool vst3 : {false, true}) {
        SCOPED_TRACE(vst3 ? "VST 3" : "VST 2");
        NodeBench bench;
        Parameter p(bench, vst3);
        const Changes reported = p.value(bench, 0.6, true, true);
        const Changes expected = vst3 ? Changes{{7, 0.6f, true}} : Changes{};
        EXPECT_EQ(reported, expected);
        EXPECT_EQ(p.node->getPluginHeldValue(), -1.0);
        // The value is unchanged in this second block, so even the VST 3 node does not send its
        // 0.6 again.
        EXPECT_TRUE(p.block(bench).empty());
        EXPECT_EQ(p.value(bench, 0.2), (Changes{{7, 0.2f, false}})) << "the user's change goes";
    }
}

// During the plug-in's edit only the value it holds may go; afterwards the
// node follows its value again.
TEST(PluginParameterNode, DuringAnEditOnlyThePluginsValueGoes)
{
    NodeBench bench;
    Parameter p(bench, true);
    EXPECT_TRUE(p.flag(bench, msg::kPluginEditingMessage, true).empty());
    EXPECT_TRUE(p.value(bench, 0.8).empty()) << "automation does not reach the plug-in";
    // Here the value is marked as held by the plug-in but not as coming from it. The second flag
    // alone lets it through during the edit, and it goes out with the no-echo flag.
    EXPECT_EQ(p.value(bench, 0.3, false, true), (Changes{{7, 0.3f, true}})) << "the held value";
    EXPECT_TRUE(p.value(bench, 0.9).empty());
    // No new value is sent with this message. The 0.9 kept back during the edit differs from the
    // 0.3 last queued, so the first block after the edit sends it, now as an ordinary change.
    EXPECT_EQ(p.flag(bench, msg::kPluginEditingMessage, false), (Changes{{7, 0.9f, false}}));
}

TEST(PluginParameterNode, GoesIdleWithoutModulationAndMessagesWakeIt)
{
    NodeBench bench;
    Parameter p(bench, false);
    p.block(bench);
    EXPECT_TRUE(p.node->isDisabled());
    p.value(bench, 0.4);
    // The message is sent directly, not through flag(), so that the block is a separate step. The
    // temporary arguments live until the end of the full expression, which covers the call.
    p.node->handleMessage(msg::kPluginEditingMessage, engine::Arguments::makeBool(true).get());
    p.block(bench);
    ASSERT_TRUE(p.node->isDisabled());
    p.node->handleMessage(msg::kPluginEditingMessage, engine::Arguments::makeBool(false).get());
    // This is checked before any block runs, because a block with nothing left to do would put the
    // node back to idle, as the one above did.
    EXPECT_FALSE(p.node->isDisabled()) << "the edit's end wakes it";
    engine::ArgumentsPtr index = engine::Arguments::makeInt(11);
    p.node->handleMessage(msg::kParameterIndexMessage, index.get());
    // The new index applies to the next queued change: 0.7 follows 0.4 and goes out under 11
    // instead of 7.
    EXPECT_EQ(p.value(bench, 0.7), (Changes{{11, 0.7f, false}}));
}

} // namespace
