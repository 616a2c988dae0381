// The document's root node built from a document made in code and run as
// the engine's root in offline blocks over a device double; the status and
// CPU-load records read by the user interface's own offsets.
#include "engine/nodes/document/tests/DocumentRootRig.h"

#include "engine/nodes/analysis/PortObserverNodes.h"
#include "engine/nodes/routing/NoteInputSourceNodes.h"
#include "engine/nodes/values/DecimalValueAtomNode.h"

#include "engine/model/core/DecimalValueType.h"
#include "engine/model/core/ports/PortObserver.h"
#include "engine/model/core/routing/ControlScriptNoteSource.h"
#include "engine/model/core/routing/OmniNoteSource.h"

#include "engine/graph/Arguments.h"
#include "engine/io/midi/MidiInputParser.h"
#include "engine/media/MediaQueue.h"
#include "engine/processors/BoolAttributeProcessor.h"
#include "engine/processors/ProcessorReports.h"

#include "base/core/system/Clock.h"

#include "zorva_core/AudioPortObserver.h"
#include "zorva_core/CueMixValueAtom.h"
#include "zorva_core/CyclicBufferAnalysisComponent.h"
#include "zorva_core/CyclicBufferType.h"
#include "zorva_core/VolumeValueAtom.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using namespace root_test;
using atom_bench::NodeBench;

// The status record as the user interface reads it.
namespace ui {
// The record is read at fixed byte offsets rather than through the engine's own struct, so a field
// that moves on the engine's side fails these tests. The last field starts at 48 and takes four
// bytes, which gives the 52 that StatusRig allocates; a field added behind it needs a larger
// statusBytes.
constexpr size_t load = 0, overload = 4, jitter = 8, mediaMemory = 20, readUnderrun = 28, writeUnderrun = 36,
                 runningCompilations = 48, statusBytes = 52;
// An int32 index of the newest entry, then 16-bit samples: entry i lies at 4 + 2 * i, so entry 3
// is at byte 10.
constexpr size_t cpuLast = 0, cpuSamples = 4;
} // namespace ui

// A decimal value atom of class cls over 0..1 at value, for cue_mix or
// cue_level.
template <typename T>
base::core::SmartPtr<T> valueAtom(NodeBench& bench, ostrel::core::ClassDefinition* cls, double value,
                                  std::vector<base::core::SmartPtr<zrv::core::DecimalValueType>>& types)
{
    auto atom = bench.object<T>(cls);
    auto type = bench.object<zrv::core::DecimalValueType>(core()->getDecimalValueTypeClass());
    type->setMinRaw(0.0);
    type->setMaxRaw(1.0);
    atom->setValueTypeRaw(type.get());
    atom->setValueRaw(value);
    // The atom is handed the type as a bare pointer, so the caller's vector keeps a reference of
    // its own. The tests declare that vector before the atoms, so the atoms' pointers are released
    // first.
    types.push_back(type);
    return atom;
}

// The first sample of the atom's buffer, meaningful once a block has run. An atom without a
// decimal node gives -1000, far outside the 0..1 range, so a comparison fails instead of a null
// pointer being read. Tests scale by this signal and not by the value they set, so they hold
// whatever curve lies between the two.
float signalOf(zrv::core::EngineObject* atom)
{
    auto* node = dynamic_cast<zrv::core::DecimalValueAtomNode*>(atom->getNode());
    return node != nullptr ? node->buffer()->samples()[0] : -1000.0f;
}

// Channel 1 is the right side of the first destination and the left side of the second: 2 + 10 =
// 12. Channels 0 and 2 have one writer each and carry their signal unchanged.
TEST(DocumentRoot, DestinationsSharingAChannelSumThereAndTheOthersAreWrittenDirectly)
{
    NodeBench bench;
    DocumentRoot rig(bench);
    rig.destination(bytes({0, 1}), 1.0f, 2.0f);
    rig.destination(bytes({1, 2}), 10.0f, 20.0f);
    zrv::core::ZorvaDocumentNode& root = rig.build();
    rig.block(256);
    EXPECT_EQ(root.writerCount(1), 2);
    EXPECT_EQ(rig.out(0, 100), 1.0f);
    EXPECT_EQ(rig.out(1, 100), 12.0f) << "the sum of both destinations";
    EXPECT_EQ(rig.out(2, 100), 20.0f);
    EXPECT_EQ(rig.device->writes[1], 1) << "the shared channel is written once, as its sum";
    EXPECT_EQ(rig.device->writes[3], 0) << "channels nobody routes to are not written";

    // Only the first destination changes, so channel 1 must become 4 + 10 = 14. A sum not cleared
    // between blocks would give 12 + 14 = 26.
    rig.sources[0]->set(3.0f, 4.0f);
    rig.block(256);
    EXPECT_EQ(rig.out(1, 0), 14.0f) << "the sum starts afresh every block";
    EXPECT_EQ(rig.device->badAccesses, 0);
}

// With eight channels the valid entries are 0 to 7, so 9 and 200 are dropped and counted, two in
// all. Dropping an entry must not shift its neighbours: 6 stands second in its routing and still
// gets the right sample, 6.0, although the entry before it was ignored.
TEST(DocumentRoot, RoutingEntriesOutsideTheDeviceAreIgnored)
{
    NodeBench bench;
    DocumentRoot rig(bench, 8, 8);
    rig.destination(bytes({7, 9}), 1.0f, 2.0f);
    rig.destination(bytes({200, 6}), 5.0f, 6.0f);
    zrv::core::ZorvaDocumentNode& root = rig.build();
    rig.block(64);
    EXPECT_EQ(rig.out(7, 10), 1.0f);
    EXPECT_EQ(rig.out(6, 10), 6.0f);
    EXPECT_EQ(rig.device->badAccesses, 0) << "no channel past the device reached it";
    EXPECT_EQ(root.ignoredRoutingEntries(), 2u);
    // The count may be asked for a channel the device lacks; the dropped entry has left no writer
    // there.
    EXPECT_EQ(root.writerCount(9), 0);
}

// The cue carries 0.125 and 0.375, values unlike the destination's 0.5 and 0.25, so cue leaking
// through at mix 0 would change the output.
TEST(DocumentRoot, CueMixZeroGivesTheDestinationsOwnSignal)
{
    NodeBench bench;
    DocumentRoot rig(bench);
    std::vector<base::core::SmartPtr<zrv::core::DecimalValueType>> types;
    auto mix = valueAtom<zrv::core::CueMixValueAtom>(bench, core()->getCueMixValueAtomClass(), 0.0, types);
    auto level = valueAtom<zrv::core::VolumeValueAtom>(bench, core()->getVolumeValueAtomClass(), 1.0, types);
    rig.document->setCueMixRaw(mix.get());
    rig.document->setCueLevelRaw(level.get());
    rig.document->setCueAudioDestinationRaw(&rig.monitoring(true, 0.125f, 0.375f));
    rig.destination(bytes({0, 1}), 0.5f, 0.25f, true);
    rig.build();
    // Checked before the block because signalOf answers -1000 for a missing node, which would look
    // like a wrong mix value rather than an atom that was not built.
    ASSERT_NE(dynamic_cast<zrv::core::DecimalValueAtomNode*>(mix->getNode()), nullptr);
    rig.block(128);
    EXPECT_FLOAT_EQ(signalOf(mix.get()), 0.0f);
    EXPECT_FLOAT_EQ(rig.out(0, 5), 0.5f);
    EXPECT_FLOAT_EQ(rig.out(1, 5), 0.25f);
}

// At mix 1 nothing of the destination's own 0.5 and 0.25 remains on channels 0 and 1. The second
// destination differs in its last argument, false, which keeps it out of the cue mix under the
// same settings.
TEST(DocumentRoot, CueMixOneGivesTheCueTimesTheCueLevel)
{
    NodeBench bench;
    DocumentRoot rig(bench);
    std::vector<base::core::SmartPtr<zrv::core::DecimalValueType>> types;
    auto mix = valueAtom<zrv::core::CueMixValueAtom>(bench, core()->getCueMixValueAtomClass(), 1.0, types);
    auto level = valueAtom<zrv::core::VolumeValueAtom>(bench, core()->getVolumeValueAtomClass(), 0.5, types);
    rig.document->setCueMixRaw(mix.get());
    rig.document->setCueLevelRaw(level.get());
    rig.document->setCueAudioDestinationRaw(&rig.monitoring(true, 0.125f, 0.375f));
    rig.destination(bytes({0, 1}), 0.5f, 0.25f, true);
    rig.destination(bytes({4, 5}), 0.5f, 0.25f, false);
    rig.build();
    rig.block(128);
    const float gain = signalOf(level.get());
    EXPECT_FLOAT_EQ(rig.out(0, 5), 0.125f * gain);
    EXPECT_FLOAT_EQ(rig.out(1, 5), 0.375f * gain);
    EXPECT_FLOAT_EQ(rig.out(4, 5), 0.5f) << "a destination not used for cue keeps its signal";
}

// The mix stands at 0.5, yet the destination's own signal is expected at full strength: with an
// empty cue the mix is not applied, and the preview is added on top. Were silence mixed in as the
// cue, the own signal would be expected to drop.
TEST(DocumentRoot, AnEmptyCueWithASoundingPreviewAddsThePreviewTimesTheCueLevel)
{
    NodeBench bench;
    DocumentRoot rig(bench);
    std::vector<base::core::SmartPtr<zrv::core::DecimalValueType>> types;
    auto mix = valueAtom<zrv::core::CueMixValueAtom>(bench, core()->getCueMixValueAtomClass(), 0.5, types);
    auto level = valueAtom<zrv::core::VolumeValueAtom>(bench, core()->getVolumeValueAtomClass(), 0.5, types);
    rig.document->setCueMixRaw(mix.get());
    rig.document->setCueLevelRaw(level.get());
    rig.document->setCueAudioDestinationRaw(&rig.monitoring(false));
    rig.document->setPreviewAudioDestinationRaw(&rig.monitoring(true, 0.25f, -0.5f));
    rig.destination(bytes({2, 3}), 0.5f, 0.25f, true);
    rig.build();
    rig.block(128);
    const float gain = signalOf(level.get());
    // With a gain of 0 the two expectations below would hold even if the preview were never added.
    ASSERT_GT(gain, 0.0f);
    // The preview's right side is negative, so a swapped channel or a lost sign shows: at a gain
    // of 0.5 the outputs would be 0.625 and 0.
    EXPECT_FLOAT_EQ(rig.out(2, 7), 0.5f + 0.25f * gain);
    EXPECT_FLOAT_EQ(rig.out(3, 7), 0.25f - 0.5f * gain);
}

// The cue has two channels and the routing one entry, so the cue's left side goes to output 5 and
// its right side goes nowhere. Running over the cue's channel count instead of the routing's would
// read past the entries.
TEST(DocumentRoot, ACueSignalMeetingAShorterRoutingMixesOnlyTheRoutedChannels)
{
    NodeBench bench;
    DocumentRoot rig(bench);
    std::vector<base::core::SmartPtr<zrv::core::DecimalValueType>> types;
    auto mix = valueAtom<zrv::core::CueMixValueAtom>(bench, core()->getCueMixValueAtomClass(), 1.0, types);
    auto level = valueAtom<zrv::core::VolumeValueAtom>(bench, core()->getVolumeValueAtomClass(), 1.0, types);
    rig.document->setCueMixRaw(mix.get());
    rig.document->setCueLevelRaw(level.get());
    rig.document->setCueAudioDestinationRaw(&rig.monitoring(true, 0.125f, 0.375f));
    rig.destination(bytes({5}), 0.5f, 0.25f, true);
    rig.build();
    rig.block(64);
    EXPECT_FLOAT_EQ(rig.out(5, 3), 0.125f * signalOf(level.get()));
    EXPECT_EQ(rig.totalWrites(), 1) << "one routed channel, one write";
    EXPECT_EQ(rig.device->badAccesses, 0);
}

// The device double's input encodes its origin as 1000 * channel + frame, so channel 3 at frame 10
// reads 3010. Buffers are interleaved in pairs, sample 2 * frame + side. A mono source puts its
// one channel on both sides; the stereo source's right side comes from its second entry, channel
// 2, hence 2010.
TEST(DocumentRoot, HardwareSourcesReadTheDeviceAndADisabledOneIsAConstantZero)
{
    NodeBench bench;
    DocumentRoot rig(bench);
    rig.hardwareSource(AudioBusType::mono(), bytes({3}));
    rig.hardwareSource(AudioBusType::stereo(), bytes({1, 2}));
    rig.build();
    auto* mono = dynamic_cast<zrv::core::EngineHardwareAudioSourceNode*>(
        rig.document->getEngineHardwareAudioSource(0)->getNode());
    auto* stereo = dynamic_cast<zrv::core::EngineHardwareAudioSourceNode*>(
        rig.document->getEngineHardwareAudioSource(1)->getNode());
    ASSERT_NE(mono, nullptr);
    rig.block(128);
    // A reference to the source's own buffer, not a copy, so the last check of this test reads
    // what the second block left there.
    const engine::AudioBuffer& a = *mono->ownOutport().buffer();
    EXPECT_EQ(a.mode, 2);
    EXPECT_EQ(a.samples()[2 * 10], 3010.0f);
    EXPECT_EQ(a.samples()[2 * 10 + 1], 3010.0f);
    EXPECT_EQ(stereo->ownOutport().buffer()->samples()[2 * 10 + 1], 2010.0f);

    stereo->setDisabled(true);
    rig.block(128);
    const engine::AudioBuffer& b = *stereo->ownOutport().buffer();
    EXPECT_EQ(b.mode, 0) << "a constant";
    // The mode alone does not prove silence: the constant's samples must be zero as well, or
    // readers would get a steady nonzero level.
    for (int lane = 0; lane < 8; ++lane)
        EXPECT_EQ(b.samples()[lane], 0.0f);
    EXPECT_EQ(a.samples()[2 * 10], 3010.0f) << "the enabled one still reads";
}

TEST(DocumentRoot, OfflineElsewhereReadsAndWritesNothingWhileTheGraphRuns)
{
    NodeBench bench;
    auto group = bench.object<zrv::core::TrackGroup>(core()->getTrackGroupClass()); // outlives the rig
    DocumentRoot rig(bench);
    rig.hardwareSource(AudioBusType::mono(), bytes({3}));
    rig.destination(bytes({0, 1}), 1.0f, 2.0f);
    zrv::core::ZorvaDocumentNode& root = rig.build();
    auto* stand = new StandInGroupNode(*group, *rig.device);
    root.setTrackGroupNode(stand);
    auto* source = dynamic_cast<zrv::core::EngineHardwareAudioSourceNode*>(
        rig.document->getEngineHardwareAudioSource(0)->getNode());
    // The device double cannot deliver -7 on channel 3, whose input starts at 3000. If the marker
    // is still there after the block, the source's buffer was not filled.
    const float marker[2] = {-7.0f, -7.0f};
    engine::AudioBuffer::setConstantFrame(*source->ownOutport().buffer(), marker);

    rig.engine.setState(engine::kEngineOfflineElsewhere);
    rig.block(128, true);
    EXPECT_EQ(source->ownOutport().buffer()->samples()[0], -7.0f) << "no device input read";
    EXPECT_EQ(rig.totalWrites(), 0) << "nothing written";
    EXPECT_EQ(stand->step.runs, 1) << "the graph ran";
    EXPECT_EQ(stand->recordings, 1);
    auto* destination = dynamic_cast<zrv::core::EngineHardwareAudioDestinationNode*>(
        rig.document->getEngineHardwareAudioDestination(0)->getNode());
    // Mixing and writing are separate steps: the destination's buffer holds its signal although
    // the device received nothing, so code that reads destination buffers keeps working in this
    // state.
    EXPECT_EQ(destination->buffer().samples()[0], 1.0f) << "the destinations were mixed";

    // The state takes effect with the next block, without a rebuild: channel 3 at frame 0 gives
    // 3000, and output 0 has its first write.
    rig.engine.setState(engine::kEngineRunning);
    rig.block(128);
    EXPECT_EQ(source->ownOutport().buffer()->samples()[0], 3000.0f);
    EXPECT_EQ(rig.device->writes[0], 1);
}

// Setting the group node links and builds it at once, before a block has run: document, parent and
// one build are checked right away. The per-user settings join later through addChild, and the
// next block must already include them.
TEST(DocumentRoot, TheStepListIsTheTrackGraphThenThePerUserSettingsAndRecordingFollowsTheOutputs)
{
    NodeBench bench;
    auto group = bench.object<zrv::core::TrackGroup>(core()->getTrackGroupClass()); // outlives the rig
    DocumentRoot rig(bench);
    rig.destination(bytes({0, 1}), 1.0f, 2.0f);
    zrv::core::ZorvaDocumentNode& root = rig.build();
    auto* stand = new StandInGroupNode(*group, *rig.device);
    root.setTrackGroupNode(stand);
    EXPECT_EQ(stand->document, &root);
    EXPECT_EQ(stand->builds, 1);
    EXPECT_FALSE(stand->builtWithSettings);
    EXPECT_EQ(stand->getParent(), &root);

    CountingNode settings;
    rig.engine.setParallel(false); // list order (the executor orders only by dependencies)
    // Both nodes stamp their run from this one counter, so `at` gives their order within the
    // block: 1 for the track graph, 2 for the settings.
    int32_t sequence = 0;
    stand->step.sequence = &sequence;
    settings.sequence = &sequence;
    root.addChild(zrv::core::ZorvaDocumentNode::kPerUserSettings, &settings, 0);
    rig.block(64);
    EXPECT_EQ(stand->step.at, 1);
    EXPECT_EQ(settings.at, 2) << "per-user settings after the track graph";
    EXPECT_EQ(settings.lastTime, &root.documentTime()) << "every step gets the document time";
    EXPECT_EQ(stand->writesAtRecording, 1) << "the recording step runs after the outputs are written";

    engine::Arguments none;
    root.handleMessage(zrv::core::ZorvaDocumentNode::kClearAllBuffersMessage, &none);
    EXPECT_EQ(stand->clears, 1);
    // The node is a local declared after the rig and so is destroyed before it. It has to leave
    // the container first, or the root would keep a pointer to a dead child. Its run count staying
    // at 1 shows that the next block no longer calls it.
    root.removeChild(zrv::core::ZorvaDocumentNode::kPerUserSettings, &settings, 0);
    rig.block(64);
    EXPECT_EQ(settings.runs, 1);
}

// The delay first comes from the document at the build, 64, and is then replaced by the message's
// 480 with no rebuild and no block in between.
TEST(DocumentRoot, MessagesChangeTheDelayTheSoloAsCueValueAndTheLaunchQuantization)
{
    NodeBench bench;
    DocumentRoot rig(bench);
    rig.document->setTotalProcessingDelayRaw(64);
    zrv::core::ZorvaDocumentNode& root = rig.build();
    EXPECT_EQ(root.totalProcessingDelay(), 64);
    engine::Arguments delay;
    delay.addInt(480);
    root.handleMessage(zrv::core::ZorvaDocumentNode::kTotalProcessingDelayMessage, &delay);
    EXPECT_EQ(root.totalProcessingDelay(), 480);

    engine::Arguments quantization;
    quantization.addInt(3);
    root.handleMessage(zrv::core::ZorvaDocumentNode::kLaunchQuantizationMessage, &quantization);
    // Read through a free function and not through the root: the value does not belong to one rig,
    // and this test leaves it at 3.
    EXPECT_EQ(zrv::core::launchQuantizationOrdinal(), 3);

    // A block before the message, so that the events read below come from the block that follows
    // it and not from the root's first one.
    rig.block(64);
    engine::Arguments solo;
    solo.addBool(true);
    root.handleMessage(zrv::core::ZorvaDocumentNode::kSoloAsCueMessage, &solo);
    rig.block(64);
    auto& out = *root.soloAsCueProcessor()->outports()[0];
    const auto* events = static_cast<const engine::EventBuffer<engine::BoolEvent>*>(out.resolveBuffer());
    // Guards the index below: with no events, count - 1 would wrap to 65535 as a uint16_t. The
    // last event is the one read because it holds the value at the block's end.
    ASSERT_GT(events->getCount(), 0);
    EXPECT_EQ(events->eventAt(static_cast<uint16_t>(events->getCount() - 1))->value, 1) << "pushed in this block";

    engine::Arguments unknown;
    root.handleMessage(99, &unknown); // ignored
}

// A block takes at most sixteen events from the queue, which bounds its work: 20 - 16 leaves 4,
// and the second block empties it. Events for an unknown controller count towards the sixteen and
// are removed like others, so they cannot clog the queue.
TEST(DocumentRoot, TwentyHardwareEventsApplyAsSixteenThenFour)
{
    NodeBench bench;
    DocumentRoot rig(bench);
    zrv::core::ZorvaDocumentNode& root = rig.build();
    for (int i = 0; i < 20; ++i) {
        zrv::core::HardwareControllerEvent event;
        event.kind = zrv::core::HardwareControllerEvent::ABSOLUTE_VALUE;
        event.controllerId = 12345; // no controller: dropped when applied
        event.controlIndex = i;
        ASSERT_TRUE(root.hardwareEvents().append(event));
    }
    rig.block(64);
    EXPECT_EQ(root.hardwareEvents().size(), 4u);
    rig.block(64);
    EXPECT_EQ(root.hardwareEvents().size(), 0u);
}

TEST(DocumentRoot, ACrashRequestIsIgnoredAndReportedOnce)
{
    NodeBench bench;
    DocumentRoot rig(bench);
    zrv::core::ZorvaDocumentNode& root = rig.build();
    // Empties the reports left by the build or by earlier tests, so that the 1 below counts this
    // test's alone. Both requests raise the counter, but only the first makes a report.
    engine::drainProcessorReports();
    engine::Arguments none;
    root.handleMessage(zrv::core::ZorvaDocumentNode::kCrashMessage, &none);
    root.handleMessage(zrv::core::ZorvaDocumentNode::kCrashMessage, &none);
    EXPECT_EQ(root.ignoredCrashRequests(), 2u);
    EXPECT_EQ(engine::drainProcessorReports(), 1);
    rig.block(64); // still running
}

TEST(DocumentRootDeathTest, CrashRequestsAbortOnlyWithTheTestSwitch)
{
    // The threadsafe style starts the test program anew for the death statement. The environment
    // switch is therefore set in the child process only, and the test above, which needs it unset,
    // is not affected.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty pattern matches whatever is printed: only the abnormal end itself is checked.
    EXPECT_DEATH(
        {
            setenv("VANTOR_ALLOW_CRASH_REQUESTS", "1", 1);
            NodeBench bench;
            DocumentRoot rig(bench);
            engine::Arguments none;
            rig.build().handleMessage(zrv::core::ZorvaDocumentNode::kCrashMessage, &none);
        },
        "");
}

// Adding and removing end with different messages, and each is matched by its own text. A crash
// while the rig is being built would thus not pass for the index check.
TEST(DocumentRootDeathTest, ContainerIndexesPastEightEndTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            NodeBench bench;
            DocumentRoot rig(bench);
            CountingNode node;
            rig.build().addChild(9, &node, 0);
        },
        "Unknown track type");
    EXPECT_DEATH(
        {
            NodeBench bench;
            DocumentRoot rig(bench);
            CountingNode node;
            rig.build().removeChild(9, &node, 0);
        },
        "verboten");
}

// ---- load statistics and records

struct StatusRig {
    // cpuCapacity counts 16-bit samples. A cpuRecordBytes of 0 sizes the record to fit exactly, 4
    // + 2 * 64 = 132 bytes by default; another value lets a test make the two disagree. runBlock
    // false leaves the root with no earlier block start, which the test of the first interval
    // needs.
    explicit StatusRig(NodeBench& bench, int32_t cpuCapacity = 64, uint32_t cpuRecordBytes = 0, bool runBlock = true)
        : rig(bench)
    {
        auto helper = bench.object<zrv::core::EngineSharedMemoryHelper>(core()->getEngineSharedMemoryHelperClass());
        status = bench.area().allocate(ui::statusBytes);
        helper->setShouldBeUpdatedByEngineRaw(true);
        helper->applySharedMemoryId(status);
        rig.document->setEngineSharedMemoryHelperRaw(helper.get());

        auto load =
            bench.object<zrv::core::CyclicBufferAnalysisComponent>(core()->getCyclicBufferAnalysisComponentClass());
        // Short samples take two bytes each, the factor in the record's size below, and cannot
        // hold more than 32767.
        load->setBufferTypeRaw(zrv::core::CyclicBufferType::short_());
        load->setBufferSizeRaw(cpuCapacity);
        auto loadHelper = bench.object<zrv::core::EngineSharedMemoryHelper>(core()->getEngineSharedMemoryHelperClass());
        cpu = bench.area().allocate(cpuRecordBytes != 0 ? cpuRecordBytes : static_cast<uint32_t>(4 + 2 * cpuCapacity));
        loadHelper->setShouldBeUpdatedByEngineRaw(true);
        loadHelper->applySharedMemoryId(cpu);
        load->setEngineAnalysisHelperRaw(loadHelper.get());
        rig.document->setCpuLoadBufferRaw(load.get());
        // Built last, once both records are attached to the document, since the nodes are made
        // from what the document holds at that time.
        root = &rig.build();
        if (runBlock)
            rig.block(256); // 5,333.3 us at 48 kHz
        // Direct calls of updateLoadStatistics then count as user-interface ticks, the ones that
        // lower the overload countdown.
        engineTime.uiTick = 1;
    }
    DocumentRoot rig;
    int32_t status = -1;
    int32_t cpu = -1;
    zrv::core::ZorvaDocumentNode* root = nullptr;
    engine::BlockTimeInfo engineTime;
};

// The times passed are a block's start and end in microseconds. Jitter is the longest interval
// over the shortest, less 1, and the first interval, 0, has to be left out or it would be the
// divisor. Two intervals of 5,333 give 0; the fourth start adds 16,999 - 10,666 = 6,333, and 6,333
// / 5,333 - 1 is about 0.19.
TEST(LoadStatistics, TheFirstIntervalIsZeroAndJitterWaitsForTwoDifferentIntervals)
{
    NodeBench bench;
    StatusRig s(bench, 64, 0, false);
    auto& root = *s.root;
    const uint64_t base = 1'000'000;
    root.updateLoadStatistics(&s.engineTime, base, base + 100);
    EXPECT_EQ(root.loadInterval(0), 0u) << "no previous start";
    root.updateLoadStatistics(&s.engineTime, base + 5'333, base + 5'433);
    root.updateLoadStatistics(&s.engineTime, base + 10'666, base + 10'766);
    EXPECT_EQ(root.loadInterval(1), 5'333u);
    EXPECT_FLOAT_EQ(root.jitter(), 0.0f) << "equal non-zero intervals";
    root.updateLoadStatistics(&s.engineTime, base + 16'999, base + 17'099);
    EXPECT_NEAR(root.jitter(), 6'333.0f / 5'333.0f - 1.0f, 1e-4f);
    EXPECT_NEAR(bench.area().loadFloat(s.status, ui::jitter), root.jitter(), 1e-6f) << "read by the peer";
}

TEST(LoadStatistics, TheLoadIsTheMeanOfSixteenRatiosOfTheBlocksDuration)
{
    NodeBench bench;
    StatusRig s(bench); // one block of 256 frames at 48 kHz: 5,333.3 us
    auto& root = *s.root;
    // One second past the present clock, so that the made-up starts come after the block the rig
    // has already run.
    const uint64_t base = base::core::currentTimeNanos() / 1000 + 1'000'000;
    // Sixteen calls fill the whole mean and push out the ratio of the rig's own block, whose real
    // duration is unknown. Each is 2,667 / 5,333.3, about 0.5. The divisor is the block's
    // duration, not the 10,000 between starts, which would give 0.27.
    for (int i = 0; i < 16; ++i)
        root.updateLoadStatistics(&s.engineTime, base + 10'000 * static_cast<uint64_t>(i),
                                  base + 10'000 * static_cast<uint64_t>(i) + 2'667);
    EXPECT_NEAR(root.loadRatio(0), 0.5f, 1e-3f);
    EXPECT_NEAR(s.rig.engine.getDouble(), 0.5, 1e-3);
    EXPECT_NEAR(bench.area().loadFloat(s.status, ui::load), 0.5f, 1e-3f) << "read by the peer";
}

// Starts 1,000 and then 10,000 microseconds apart would give 10 - 1 = 9, which is held to 1.
TEST(LoadStatistics, AJitterOfMoreThanDoubleIsHeldToOne)
{
    NodeBench bench;
    StatusRig s(bench);
    s.root->updateLoadStatistics(&s.engineTime, 1'000'000, 1'000'100);
    s.root->updateLoadStatistics(&s.engineTime, 1'001'000, 1'001'100);
    s.root->updateLoadStatistics(&s.engineTime, 1'011'000, 1'011'100);
    EXPECT_FLOAT_EQ(s.root->jitter(), 1.0f);
}

TEST(LoadStatistics, BlockTimesGoIntoTheCpuLoadBufferHeldTo32767)
{
    NodeBench bench;
    StatusRig s(bench, 4);
    auto& area = bench.area();
    // 40,000 microseconds do not fit a 16-bit sample; without the limit the value would wrap to a
    // negative one.
    s.root->updateLoadStatistics(&s.engineTime, 2'000'000, 2'040'000);
    // The index is read and not assumed, because the rig's own block has already been through the
    // statistics.
    const int32_t last = area.load<int32_t>(s.cpu, ui::cpuLast);
    EXPECT_EQ(area.load<int16_t>(s.cpu, ui::cpuSamples + 2 * static_cast<size_t>(last)), 32767);
    s.root->updateLoadStatistics(&s.engineTime, 2'050'000, 2'050'123);
    const int32_t next = area.load<int32_t>(s.cpu, ui::cpuLast);
    EXPECT_EQ(next, (last + 1) % 4);
    EXPECT_EQ(area.load<int16_t>(s.cpu, ui::cpuSamples + 2 * static_cast<size_t>(next)), 123);
    for (int i = 0; i < 3; ++i)
        s.root->updateLoadStatistics(&s.engineTime, 2'060'000, 2'060'001);
    // With four entries, a `next` of 2 goes through 3 and 0 to 1, which is (2 + 3) % 4.
    EXPECT_EQ(area.load<int32_t>(s.cpu, ui::cpuLast), (next + 3) % 4) << "the index wraps at the capacity";
}

// A hundred samples need 4 + 200 = 204 bytes and the record has 104. The buffer is refused as a
// whole: neither the index nor the fifty samples that would fit are written, so the record keeps
// the zeros it started with.
TEST(LoadStatistics, ACapacityLargerThanItsRecordWritesNothing)
{
    NodeBench bench;
    StatusRig s(bench, 100, 4 + 2 * 50);
    s.root->updateLoadStatistics(&s.engineTime, 3'000'000, 3'000'777);
    for (size_t offset = 0; offset + 4 <= 104; offset += 4)
        ASSERT_EQ(bench.area().load<uint32_t>(s.cpu, offset), 0u) << offset;
}

TEST(LoadStatistics, TheOverloadLastsItsTicksAndOfflineWritesNothing)
{
    NodeBench bench;
    StatusRig s(bench);
    auto& area = bench.area();
    // A notice starts a countdown of 50 ticks. While it runs, each tick writes 1 to the record and
    // takes one off, so a single overload stays visible long enough to be read.
    s.rig.engine.overloadNotice();
    EXPECT_EQ(s.root->overloadCountdown(), 50);
    s.root->updateLoadStatistics(&s.engineTime, 4'000'000, 4'000'100);
    EXPECT_EQ(area.load<int32_t>(s.status, ui::overload), 1);
    EXPECT_EQ(s.root->overloadCountdown(), 49);

    s.rig.engine.setState(engine::kEngineOfflineElsewhere);
    // The record still holds the 1 written above. Clearing it makes a write during the offline
    // call visible.
    std::memset(area.data(s.status), 0, ui::statusBytes);
    s.root->updateLoadStatistics(&s.engineTime, 4'010'000, 4'010'100);
    EXPECT_EQ(s.root->overloadCountdown(), 49) << "offline: no tick counted";
    EXPECT_EQ(area.load<int32_t>(s.status, ui::overload), 0) << "and nothing written";
    s.rig.engine.setState(engine::kEngineRunning);

    // The tick that brings the countdown to 0 still writes 1, and the one after it writes 0, so a
    // countdown of n shows for exactly n ticks.
    s.root->setOverloadCountdown(1);
    s.root->updateLoadStatistics(&s.engineTime, 4'020'000, 4'020'100);
    EXPECT_EQ(area.load<int32_t>(s.status, ui::overload), 1);
    s.root->updateLoadStatistics(&s.engineTime, 4'030'000, 4'030'100);
    EXPECT_EQ(area.load<int32_t>(s.status, ui::overload), 0);

    s.engineTime.uiTick = 0;
    s.root->setOverloadCountdown(5);
    s.root->updateLoadStatistics(&s.engineTime, 4'040'000, 4'040'100);
    EXPECT_EQ(s.root->overloadCountdown(), 5) << "only user-interface ticks count down";
}

// A single block is enough for the record to hold the destination's 0.5 and -0.25, which is
// possible only if the observer runs after the destination was mixed.
TEST(DocumentRoot, PortObserversRunAfterTheBlock)
{
    NodeBench bench;
    DocumentRoot rig(bench);
    auto& destination = rig.destination(bytes({0, 1}), 0.5f, -0.25f);
    auto observer = bench.object<zrv::core::PortObserver>(core()->getAudioPortObserverClass());
    auto helper = bench.object<zrv::core::EngineSharedMemoryHelper>(core()->getEngineSharedMemoryHelperClass());
    const int32_t record = bench.area().allocate(1043);
    helper->applySharedMemoryId(record);
    observer->setEngineSharedMemoryHelperRaw(helper.get());
    observer->setEngineObjectRaw(&destination);
    observer->setPortIndexRaw(0);
    rig.document->insertPortObserver(observer.get(), 0);
    rig.build();
    // The build makes the destinations' nodes before the observers'.
    rig.block(256);
    EXPECT_EQ(bench.area().loadFloat(record, 0), 0.5f);
    EXPECT_EQ(bench.area().loadFloat(record, 4), -0.25f);
    // Offset 1042 is the last byte of the 1043 allocated, so this also shows that the record is
    // filled to its end.
    EXPECT_EQ(bench.area().load<uint8_t>(record, 1042), 1);
}

TEST(DocumentRoot, ScriptSourcesPast1022AreLeftOutOfTheMergeCountedAndReportedOnce)
{
    NodeBench bench;
    std::vector<base::core::SmartPtr<zrv::core::ControlScriptNoteSource>> scripts; // outlive the rig
    DocumentRoot rig(bench);
    auto omni = bench.object<zrv::core::OmniNoteSource>(core()->getOmniNoteSourceClass());
    rig.document->setMIDIOMNISourceRaw(omni.get());
    // Two more than the 1022 that the merge takes, all on input 41 and all marked for the merged
    // input, so each block has to leave out exactly two.
    for (int i = 0; i < 1024; ++i) {
        scripts.push_back(bench.object<zrv::core::ControlScriptNoteSource>(core()->getControlScriptNoteSourceClass()));
        scripts.back()->setControlSurfaceNoteInputIdRaw(41);
        scripts.back()->setIncludeInAllInputsRaw(true);
        rig.document->insertControlScriptNoteSource(scripts.back().get(), static_cast<uint64_t>(i));
    }
    // A static setting, not part of the rig. It is turned off again below, both for the last check
    // and so that it does not stay on for later tests.
    MidiSystem::setNoteInputMerged(41, true);
    zrv::core::ZorvaDocumentNode& root = rig.build();
    ASSERT_EQ(root.getChildContainer(zrv::core::ZorvaDocumentNode::kControlScriptSources)->size(), 1024u);
    auto* first = dynamic_cast<zrv::core::ControlScriptNoteSourceNode*>(
        root.getChildContainer(zrv::core::ZorvaDocumentNode::kControlScriptSources)->at(0));
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->contributesToAllInputs());
    // Clears reports made before the first block, so that the 1 below is the merge's own.
    engine::drainProcessorReports();
    rig.block(64);
    EXPECT_EQ(root.skippedScriptBuffers(), 2u);
    EXPECT_EQ(engine::drainProcessorReports(), 1);
    rig.block(64);
    EXPECT_EQ(root.skippedScriptBuffers(), 4u) << "counted every block";
    EXPECT_EQ(engine::drainProcessorReports(), 0) << "reported once";
    MidiSystem::setNoteInputMerged(41, false);
    rig.block(64);
    EXPECT_EQ(root.skippedScriptBuffers(), 4u) << "sources whose input is not merged are not counted";
}

// The media statistics belong to the process and may carry values from other tests. Only the write
// underrun, reported here just before the update, is compared with a fixed number; the other two
// fields are compared with what the statistics say now.
TEST(LoadStatistics, TheStatusRecordCarriesTheMediaUnderruns)
{
    NodeBench bench;
    StatusRig s(bench);
    engine::MediaStatistics& media = engine::processMediaQueue().statistics();
    media.reportWriteUnderrun();
    s.root->updateLoadStatistics(&s.engineTime, 5'000'000, 5'000'100);
    EXPECT_EQ(bench.area().load<int32_t>(s.status, ui::writeUnderrun), 1);
    EXPECT_EQ(bench.area().load<int32_t>(s.status, ui::readUnderrun), media.isReadUnderrun() ? 1 : 0);
    EXPECT_EQ(bench.area().load<int32_t>(s.status, ui::mediaMemory), static_cast<int32_t>(media.sampleMemoryBytes()));
}

TEST(LoadStatistics, TheStatusRecordCountsTheCompilationsInProgress)
{
    NodeBench bench;
    StatusRig s(bench);
    EXPECT_EQ(bench.area().load<int32_t>(s.status, ui::runningCompilations), 0);
    // The count is shared by the process, so the same 2 is taken off again below to leave it at 0
    // for other tests. The record follows only at the next update, which is why each change is
    // followed by a call.
    zrv::core::addRunningCompilations(2);
    s.root->updateLoadStatistics(&s.engineTime, 5'000'000, 5'000'100);
    EXPECT_EQ(bench.area().load<int32_t>(s.status, ui::runningCompilations), 2) << "the count, not 0";
    zrv::core::addRunningCompilations(-2);
    s.root->updateLoadStatistics(&s.engineTime, 5'000'000, 5'000'100);
    EXPECT_EQ(bench.area().load<int32_t>(s.status, ui::runningCompilations), 0);
}

} // namespace
