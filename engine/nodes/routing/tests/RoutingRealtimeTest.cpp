// The routing nodes' audio-thread work neither allocates, frees, locks nor
// blocks once the nodes are built: source-list edits with room planned by
// the model, mixes, merges, the hardware steps, the keyboards, a script and
// the all-inputs merge.
#include "engine/nodes/routing/DestinationNodes.h"
#include "engine/nodes/routing/NoteInputSourceNodes.h"
#include "engine/nodes/routing/SourceNodes.h"

#include "engine/model/core/routing/ComputerKeyboardSource.h"
#include "engine/model/core/routing/ControlScriptNoteSource.h"
#include "engine/model/core/routing/EngineHardwareAudioDestination.h"
#include "engine/model/core/routing/EngineHardwareAudioSource.h"
#include "engine/model/core/routing/OmniNoteSource.h"
#include "engine/model/core/routing/OnscreenKeyboardSource.h"
#include "engine/model/core/routing/SelectableAudioSource.h"
#include "engine/model/core/routing/SelectableNoteSource.h"
#include "engine/model/core/routing/TrackNoteDestination.h"

#include "engine/nodes/routing/tests/RoutingTestSupport.h"

#include "engine/graph/NodeManager.h"
#include "engine/io/midi/MidiInputParser.h"
#include "engine/io/midi/MidiServiceProtocol.h"

#include "testing/atoms/NodeBench.h"
#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace routing_test;
using atom_bench::NodeBench;
using engine::NoteEvent;
using zrv::core::AudioBusType;

TEST(RoutingRealtime, BlockStepsAndListEditsAreRealtimeSafe)
{
    NodeBench bench;
    MidiSystem::createKeyboardNoteRings();
    ChannelDevice device(8, 8);

    // Audio: a hardware output mixing 24 sources, inserted as messages
    // whose packs the model made (with the list's room).
    auto output = object<zrv::core::EngineHardwareAudioDestination>(core()->getEngineHardwareAudioDestinationClass());
    output->setAudioBusTypeRaw(AudioBusType::stereo());
    output->setChannelRoutingRaw(bytes({0, 1}));
    auto* outputNode = dynamic_cast<zrv::core::EngineHardwareAudioDestinationNode*>(&bench.attach(*output));
    std::vector<base::core::SmartPtr<zrv::core::SelectableAudioSource>> sources;
    std::vector<engine::ArgumentsPtr> inserts;
    for (int i = 0; i < 24; ++i) {
        sources.push_back(object<zrv::core::SelectableAudioSource>(core()->getSelectableAudioSourceClass()));
        sources.back()->setAudioBusTypeRaw(i % 2 == 0 ? AudioBusType::stereo() : AudioBusType::mono());
        auto* node = dynamic_cast<zrv::core::AudioSourceNode*>(sources.back()->provideNode());
        engine::AudioOutport& port = bench.audio(i % 2 == 0 ? 2 : 1, 1024);
        fill(port, {0.01f, 0.02f}, 1024, 0.0f);
        node->setOutput(&port);
        inserts.push_back(std::make_unique<zrv::core::SourceListArguments>(i, node, outputNode->planSourceInsert()));
    }
    auto input = object<zrv::core::EngineHardwareAudioSource>(core()->getEngineHardwareAudioSourceClass());
    input->setAudioBusTypeRaw(AudioBusType::mono());
    input->setChannelRoutingRaw(bytes({2}));
    auto* inputNode = dynamic_cast<zrv::core::EngineHardwareAudioSourceNode*>(&bench.attach(*input));
    zrv::core::HardwareOutputWriter writer;
    zrv::core::EngineHardwareAudioDestinationNode* outputs[] = {outputNode};

    // Notes: a destination of two sources, the keyboards, a script, the omni.
    auto notes = object<zrv::core::TrackNoteDestination>(core()->getTrackNoteDestinationClass());
    auto* notesNode = dynamic_cast<zrv::core::NoteDestinationNode*>(&bench.attach(*notes));
    std::vector<base::core::SmartPtr<zrv::core::SelectableNoteSource>> noteSources;
    for (int i = 0; i < 2; ++i) {
        noteSources.push_back(object<zrv::core::SelectableNoteSource>(core()->getSelectableNoteSourceClass()));
        auto* node = dynamic_cast<zrv::core::NoteSourceNode*>(noteSources.back()->provideNode());
        engine::EventOutport& port = bench.events(12);
        auto& buffer = static_cast<engine::EventBuffer<NoteEvent>&>(*port.buffer());
        for (int k = 0; k < 20; ++k)
            buffer.push(note((20 - k) * 256, k % 2 == 0 ? NoteEvent::NOTE_ON : NoteEvent::NOTE_OFF, 40 + k));
        node->setOutput(&port);
        notes->insertSource(noteSources.back().get(), static_cast<uint64_t>(i));
    }
    engine::ArgumentsPtr removeFirst = engine::Arguments::makeInt(0);
    auto keyboardModel = object<zrv::core::ComputerKeyboardSource>(core()->getComputerKeyboardSourceClass());
    auto* keyboard = dynamic_cast<zrv::core::ComputerKeyboardSourceNode*>(&bench.attach(*keyboardModel));
    auto onscreenModel = object<zrv::core::OnscreenKeyboardSource>(core()->getOnscreenKeyboardSourceClass());
    auto* onscreen = dynamic_cast<zrv::core::OnscreenKeyboardSourceNode*>(&bench.attach(*onscreenModel));
    auto omniModel = object<zrv::core::OmniNoteSource>(core()->getOmniNoteSourceClass());
    auto* omni = dynamic_cast<zrv::core::OmniNoteSourceNode*>(&bench.attach(*omniModel));
    auto scriptModel = object<zrv::core::ControlScriptNoteSource>(core()->getControlScriptNoteSourceClass());
    scriptModel->setControlSurfaceNoteInputIdRaw(40);
    auto* script = dynamic_cast<zrv::core::ControlScriptNoteSourceNode*>(&bench.attach(*scriptModel));
    MidiSystem::setNoteInputMerged(40, true);
    zrv::core::ControlScriptNoteSourceNode* scripts[] = {script};

    engine::BlockTimeInfo& time = bench.time().frames(256).analysis(true).build();
    {
        realtime_kit::RealtimeScope scope("the routing nodes' blocks");
        for (auto& pack : inserts)
            outputNode->handleMessage(zrv::core::DestinationIoBusNode::kSourceInsertedMessage, pack.get());
        for (int block = 0; block < 8; ++block) {
            for (int k = 0; k < 40; ++k) {
                MidiSystem::onscreenKeyboardRing().push(note(k, k % 3 == 0 ? 0 : 6, 60 + k % 5));
                MidiSystem::computerKeyboardRing().push(note(k, k % 2, 70 + k % 5));
                MidiSystem::getNoteInputRing(40)->push(
                    {0, 0x90u | ((50u + static_cast<uint32_t>(k)) << 8) | (90u << 16)});
            }
            zrv::core::readHardwareInput(*inputNode, device, 256, 0);
            inputNode->runMeter(&time);
            writer.write(outputs, device, &time);
            if (block == 4)
                notesNode->handleMessage(zrv::core::DestinationIoBusNode::kSourceRemovedMessage, removeFirst.get());
            notesNode->processBlock(&time);
            onscreen->processBlock(&time);
            keyboard->processBlock(&time);
            script->processBlock(&time);
            zrv::core::mergeAllInputs(*omni, keyboard, onscreen, scripts);
            omni->runNoteLed(&time);
            keyboard->clearNotes();
        }
    }
    EXPECT_EQ(outputNode->getSourceCount(), 24u);
    EXPECT_EQ(device.writtenFrames[0], 256);
    EXPECT_GT(omni->getNoteBuffer()->getCount(), 0);
    MidiSystem::setNoteInputMerged(40, false);
}

} // namespace
