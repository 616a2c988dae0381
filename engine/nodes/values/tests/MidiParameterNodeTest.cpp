// The MIDI parameter node on the node bench with a recording container, and
// the special boolean atoms' sensitivity and processors.
#include "engine/nodes/values/BooleanValueAtomNode.h"
#include "engine/nodes/values/MidiParameterAtomNode.h"
#include "engine/nodes/values/ValueAtomProcessors.h"

#include "engine/model/core/MidiParameterAtom.h"

#include "testing/atoms/NodeBench.h"

#include "zorva_core/DeviceEnabledValueAtom.h"
#include "zorva_core/GrooveEnabledValueAtom.h"
#include "zorva_core/MidiParameterType.h"
#include "zorva_core/MuteValueAtom.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace atom_bench;
using zrv::core::MidiParameterAtomNode;

zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

// Called on the audio thread: room is made first.
class Container final : public zrv::core::MidiParameterSink {
public:
    // clear() keeps a vector's capacity, so this one reserve lasts for every send: up to 64
    // messages fit without a new allocation.
    Container() { messages.reserve(64); }
    // The first argument is dropped, so the tests compare only the message words, their order and
    // their number.
    void pushMidiEvent(int32_t, uint32_t message) noexcept override { messages.push_back(message); }
    std::vector<uint32_t> messages;
};

// Reports no lane as playing, so the values in these tests come from the setter alone.
class Chain final : public zrv::core::ValueAutomationChain {
public:
    void setTimeAlignmentDelay(int32_t) noexcept override {}
    bool isLanePlaying(uint32_t) const noexcept override { return false; }
    bool isAnyLanePlaying() const noexcept override { return false; }
};

// The status is the lowest byte, then the two data bytes: bytes(0xE0, 0x7F, 0x7F) is 0x7F7FE0.
// Nothing is masked, so each argument has to fit in 8 bits.
uint32_t bytes(uint32_t status, uint32_t a, uint32_t b) { return status | (a << 8) | (b << 16); }

using Type = zrv::core::MidiParameterType;

// The node is handed the addresses of container and chain, so a MidiAtom has to stay where it was
// built for as long as the node is run.
struct MidiAtom {
    MidiAtom(NodeBench& bench, Type* type, int32_t channel, int32_t parameter = 0)
        : atom(bench.object<zrv::core::MidiParameterAtom>(core()->getMidiParameterAtomClass()))
    {
        // Set before attach, so that the node is made from an atom that already has its type,
        // channel and parameter.
        atom->setMidiValueTypeRaw(type);
        atom->setMidiChannelRaw(channel);
        atom->setTypeParameterRaw(parameter);
        node = dynamic_cast<MidiParameterAtomNode*>(&bench.attach(*atom));
        node->setSink(&container);
        node->attachAutomationChain(&chain);
    }
    // The message sent for a normalised setting, if any.
    std::vector<uint32_t> send(NodeBench& bench, double x)
    {
        // Drops the messages of earlier blocks, so an empty result means that this setting sent
        // nothing.
        container.messages.clear();
        node->setNormalizedValue(x, nullptr);
        bench.run(*node);
        return container.messages;
    }
    base::core::SmartPtr<zrv::core::MidiParameterAtom> atom;
    MidiParameterAtomNode* node = nullptr;
    Container container;
    Chain chain;
};

TEST(MidiParameterAtomNode, PitchBendBounds)
{
    NodeBench bench;
    MidiAtom m(bench, Type::pitch_bend(), 0);
    ASSERT_NE(m.node, nullptr);
    EXPECT_TRUE(m.node->hasLane0Default());
    // The signed value is sent with 8192 added, as two 7-bit halves, low half first. 8191 becomes
    // 16383, so both are 0x7F; 0 becomes 8192, which is 64 * 128, so they are 0x00 and 0x40.
    EXPECT_EQ(m.send(bench, 1.0), std::vector<uint32_t>{bytes(0xE0, 0x7F, 0x7F)}) << "1.0: data 8191";
    EXPECT_DOUBLE_EQ(m.node->getNormalizedValue(), 1.0);
    EXPECT_EQ(m.send(bench, 0.0), std::vector<uint32_t>{bytes(0xE0, 0x00, 0x00)}) << "-1.0: data -8192";
    EXPECT_EQ(m.send(bench, 0.5), std::vector<uint32_t>{bytes(0xE0, 0x00, 0x40)}) << "0 is sent as 8192";
    // Relies on the line before it, which left the value at 0.5.
    EXPECT_TRUE(m.send(bench, 0.5).empty()) << "no change, no message";
    EXPECT_TRUE(m.send(bench, std::nan("")).empty()) << "NaN is refused";
}

TEST(MidiParameterAtomNode, TheNormalisedSetterInvertsTheGetter)
{
    for (Type* type : {Type::pitch_bend(), Type::channel_pressure(), Type::channel_controller()}) {
        NodeBench bench;
        MidiAtom m(bench, type, 3, 7);
        for (double x : {0.0, 0.25, 0.5, 1.0}) {
            m.node->setNormalizedValue(x, nullptr);
            // Read back without running a block. For the 7-bit types 0.25 * 127 is 31.75, so an
            // exact 0.25 shows that the setting is not rounded to what a message can carry.
            EXPECT_DOUBLE_EQ(m.node->getNormalizedValue(), x) << type->getName().toStdString() << " at " << x;
        }
    }
}

TEST(MidiParameterAtomNode, ChannelPressureMessages)
{
    NodeBench bench;
    MidiAtom pressure(bench, Type::channel_pressure(), 17); // channel masked to 1
    EXPECT_FALSE(pressure.node->hasLane0Default());
    // 17 & 0x0F is 1, which gives the status 0xD1. Channel pressure has a single data byte, so the
    // third byte stays 0.
    EXPECT_EQ(pressure.send(bench, 1.0), std::vector<uint32_t>{bytes(0xD1, 127, 0)});
}

TEST(MidiParameterAtomNode, ControllerMessagesFollowTheChannelAndNumber)
{
    NodeBench other;
    MidiAtom pedal(other, Type::channel_controller(), 2, 64);
    EXPECT_TRUE(pedal.node->hasLane0Default()) << "sustain pedal";
    // 0.5 * 127 is 63.5 and 63 is expected: the fraction is dropped.
    EXPECT_EQ(pedal.send(other, 0.5), std::vector<uint32_t>{bytes(0xB2, 64, 63)});
    // The channel and controller follow their messages.
    pedal.atom->applyMidiChannel(5);
    pedal.atom->applyTypeParameter(1);
    // One message is expected, already on the new channel (0xB0 | 5) and controller, without
    // attaching the atom again.
    EXPECT_EQ(pedal.send(other, 1.0), std::vector<uint32_t>{bytes(0xB5, 1, 127)});
}

TEST(SpecialBooleanAtoms, DeviceEnabledIsSensitiveAndTheOwnersReadTheirValues)
{
    NodeBench bench;
    auto enabled = bench.object<zrv::core::DeviceEnabledValueAtom>(core()->getDeviceEnabledValueAtomClass());
    auto groove = bench.object<zrv::core::GrooveEnabledValueAtom>(core()->getGrooveEnabledValueAtomClass());
    auto mute = bench.object<zrv::core::MuteValueAtom>(core()->getMuteValueAtomClass());
    EXPECT_TRUE(enabled->hasSensitiveThreshold());
    EXPECT_FALSE(groove->hasSensitiveThreshold());
    EXPECT_FALSE(mute->hasSensitiveThreshold());
    // Sensitivity and having a processor are separate traits: groove is not sensitive, yet like
    // enabled it wants no processor.
    EXPECT_FALSE(enabled->wantsProcessor());
    EXPECT_FALSE(groove->wantsProcessor());
    EXPECT_EQ(enabled->getClassDefinition(), core()->getDeviceEnabledValueAtomClass());
    auto* node = dynamic_cast<zrv::core::BooleanValueAtomNode*>(&bench.attach(*enabled));
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->isSensitive());

    // The owners read these values: no boolean-value processor; an ordinary
    // boolean (the mute atom among them) gets one.
    EXPECT_EQ(node->getProcessorCount(), 0u);
    auto* grooveNode = dynamic_cast<zrv::core::BooleanValueAtomNode*>(&bench.attach(*groove));
    ASSERT_NE(grooveNode, nullptr);
    EXPECT_EQ(grooveNode->getProcessorCount(), 0u);
    auto* muteNode = dynamic_cast<zrv::core::BooleanValueAtomNode*>(&bench.attach(*mute));
    ASSERT_NE(muteNode, nullptr);
    // An ASSERT, because the next line reads processor 0 and needs it to exist.
    ASSERT_EQ(muteNode->getProcessorCount(), 1u);
    EXPECT_NE(dynamic_cast<zrv::core::BooleanValueAtomProcessor*>(muteNode->getProcessor(0)), nullptr);
}

} // namespace
