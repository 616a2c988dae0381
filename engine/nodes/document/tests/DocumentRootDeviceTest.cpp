// The document root made the root for a device it was not built for: the
// channel sums of a wider device, the frames every write is held to, the
// hardware-event ring's registration, and the script sources' delay.
#include "engine/nodes/document/tests/DocumentRootRig.h"

#include "engine/nodes/routing/NoteInputSourceNodes.h"

#include "engine/model/core/routing/ControlScriptNoteSource.h"

#include "engine/graph/Arguments.h"
#include "engine/processors/ProcessorReports.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace root_test;
using atom_bench::NodeBench;

// Drops the current engine: an engine made and gone is current no more.
void leaveNoEngineCurrent()
{
    const base::core::SmartPtr<ChannelDevice> other(new ChannelDevice(2, 2));
    const RigEngine passing(other.get());
}

// A root built with no engine current, then run over the rig's 8-output
// device: the two destinations share channel 1.
TEST(DocumentRootDevice, ASharedChannelOfADeviceTheRootWasNotBuiltForIsWrittenAndSummedOncePrepared)
{
    NodeBench bench;
    DocumentRoot rig(bench);
    rig.destination(bytes({0, 1}), 1.0f, 2.0f);
    rig.destination(bytes({1, 2}), 10.0f, 20.0f);
    leaveNoEngineCurrent();
    zrv::core::ZorvaDocumentNode& root = rig.build();
    // The rig's device again, through an engine made current after the build.
    const RigEngine current(rig.device.get());
    engine::drainProcessorReports();

    rig.block(256);
    EXPECT_EQ(root.writerCount(1), 2);
    EXPECT_EQ(rig.out(0, 100), 1.0f);
    EXPECT_EQ(rig.out(2, 100), 20.0f);
    EXPECT_NE(rig.out(1, 100), 0.0f) << "without a sum the shared channel is written directly, not left silent";
    EXPECT_EQ(root.unsummedSharedWrites(), 2u);
    EXPECT_EQ(engine::drainProcessorReports(), 1);

    root.prepareForDevice(rig.device.get());
    rig.device->writes = {};
    rig.block(256);
    EXPECT_EQ(rig.out(1, 100), 12.0f) << "the sum of both destinations";
    EXPECT_EQ(rig.device->writes[1], 1) << "the shared channel is written once, as its sum";
    EXPECT_EQ(root.unsummedSharedWrites(), 2u);
    EXPECT_EQ(engine::drainProcessorReports(), 0) << "reported once";
}

// An engine that runs device blocks whole: every write is held to the 1024
// frames the sums and the mixing temporaries have, direct, summed or mixed.
TEST(DocumentRootDevice, BlocksLongerThanTheTemporariesAreWrittenFor1024Frames)
{
    NodeBench bench;
    DocumentRoot rig(bench);
    rig.destination(bytes({0, 1}), 1.0f, 2.0f);
    rig.destination(bytes({1, 2}), 10.0f, 20.0f);
    rig.destination(bytes({4, 5}), 0.5f, 0.25f);
    rig.build();
    rig.block(2048);
    EXPECT_EQ(rig.device->badAccesses, 0);
    for (int32_t c : {0, 1, 2, 4, 5})
        EXPECT_EQ(rig.device->writtenFrames[static_cast<size_t>(c)], 1024) << "channel " << c;
    EXPECT_EQ(rig.out(1, 1023), 12.0f);
    EXPECT_EQ(rig.out(4, 1023), 0.5f);
}

// A registry standing in for the engine configuration's target.
class RecordingRegistry final : public zrv::core::HardwareEventTargetRegistry {
public:
    RecordingRegistry() { zrv::core::setHardwareEventTargetRegistry(this); }
    ~RecordingRegistry() { zrv::core::setHardwareEventTargetRegistry(nullptr); }
    RecordingRegistry(const RecordingRegistry&) = delete;
    RecordingRegistry& operator=(const RecordingRegistry&) = delete;

    void registerHardwareEventTarget(zrv::core::HardwareControllerEventRing& ring) override
    {
        target = &ring;
        ++registrations;
    }
    void unregisterHardwareEventTarget(zrv::core::HardwareControllerEventRing& ring) override
    {
        if (target == &ring)
            target = nullptr;
        ++unregistrations;
    }

    zrv::core::HardwareControllerEventRing* target = nullptr;
    int32_t registrations = 0;
    int32_t unregistrations = 0;
};

TEST(DocumentRootDevice, TheBuildRegistersTheHardwareEventRingAndTheRootLetsGoOfItWhenItGoes)
{
    NodeBench bench;
    RecordingRegistry registry;
    std::optional<DocumentRoot> rig(std::in_place, bench);
    zrv::core::ZorvaDocumentNode& root = rig->build();
    ASSERT_EQ(registry.target, &root.hardwareEvents());
    EXPECT_EQ(registry.registrations, 1);

    // What producers post reaches the root's block.
    zrv::core::HardwareControllerEvent event;
    event.kind = zrv::core::HardwareControllerEvent::ABSOLUTE_VALUE;
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(registry.target->append(event));
    rig->block(64);
    EXPECT_EQ(root.hardwareEvents().size(), 4u) << "16 taken per block";

    registry.target = nullptr;
    root.prepareForDevice(rig->device.get());
    EXPECT_EQ(registry.target, &root.hardwareEvents()) << "made the root again: registered again";

    rig.reset();
    EXPECT_EQ(registry.target, nullptr);
    EXPECT_EQ(registry.unregistrations, 1);
}

TEST(DocumentRootDevice, ScriptSourcesTakeTheTotalProcessingDelayBeforeTheirBlock)
{
    NodeBench bench;
    auto script = bench.object<zrv::core::ControlScriptNoteSource>(core()->getControlScriptNoteSourceClass());
    DocumentRoot rig(bench);
    rig.document->setTotalProcessingDelayRaw(64);
    rig.document->insertControlScriptNoteSource(script.get(), 0);
    zrv::core::ZorvaDocumentNode& root = rig.build();
    auto* node = dynamic_cast<zrv::core::ControlScriptNoteSourceNode*>(
        root.getChildContainer(zrv::core::ZorvaDocumentNode::kControlScriptSources)->at(0));
    ASSERT_NE(node, nullptr);
    rig.block(64);
    EXPECT_EQ(node->sequencerDelay(), 64);
    engine::Arguments delay;
    delay.addInt(480);
    root.handleMessage(zrv::core::ZorvaDocumentNode::kTotalProcessingDelayMessage, &delay);
    EXPECT_EQ(node->sequencerDelay(), 64) << "set before the next block";
    rig.block(64);
    EXPECT_EQ(node->sequencerDelay(), 480);
}

} // namespace
