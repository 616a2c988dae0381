// The routing nodes' audio-thread work neither allocates, frees, locks nor
// blocks once the nodes are built: source-list edits with room planned by
// the model, mixes, merges, the hardware steps, the keyboards, a script and
// the all-inputs merge.
#include "engine/nodes/routing/DestinationNodes.h"
#include "engine/nodes/routing/DirectMidiNoteDestinationNode.h"
#include "engine/nodes/routing/NoteInputSourceNodes.h"
#include "engine/nodes/routing/RoutingComponentNodes.h"
#include "engine/nodes/routing/SourceNodes.h"
#include "engine/nodes/routing/SourceSelectorNode.h"

#include "engine/model/core/routing/AudioSidechainRoutingComponent.h"
#include "engine/model/core/routing/DirectMidiNoteDestination.h"
#include "engine/model/core/routing/MidiOutRoutingComponent.h"
#include "engine/model/core/routing/NoteSidechainRoutingComponent.h"
#include "engine/model/core/routing/SourceSelector.h"
#include "zorva_core/SourceIoBus.h"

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
#include "engine/io/midi/MidiProvider.h"
#include "engine/io/midi/MidiServiceProtocol.h"
#include "engine/io/midi/SysexMessage.h"

#include "testing/atoms/NodeBench.h"
#include "testing/realtime/RealtimeKit.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace routing_test;
using atom_bench::NodeBench;
using engine::NoteEvent;
using zrv::core::AudioBusType;

// Runs in two phases. Everything that allocates comes first: models, nodes, ports, message packs
// and the pointer arrays handed to the writer and the merge. Then eight blocks of 256 frames run
// inside a RealtimeScope, in the order audio and notes travel: hardware input, output mix, note
// destination, keyboards and script, omni merge. The expectations and the model's own list edits
// stay outside the scope, since they are not the audio thread's work.
TEST(RoutingRealtime, BlockStepsAndListEditsAreRealtimeSafe)
{
    NodeBench bench;
    // The rings are made before anything pushes to them, and outside the scope, so that making
    // them does not count as block work.
    MidiSystem::createKeyboardNoteRings();
    ChannelDevice device(8, 8);

    // Audio: a hardware output mixing 24 sources, inserted as messages
    // whose packs the model made (with the list's room).
    auto output = object<zrv::core::EngineHardwareAudioDestination>(core()->getEngineHardwareAudioDestinationClass());
    output->setAudioBusTypeRaw(AudioBusType::stereo());
    // The routing bytes name device channels 0 and 1, both within the device's eight outputs. The
    // check of writtenFrames[0] at the end relies on channel 0 being listed here.
    output->setChannelRoutingRaw(bytes({0, 1}));
    auto* outputNode = dynamic_cast<zrv::core::EngineHardwareAudioDestinationNode*>(&bench.attach(*output));
    std::vector<base::core::SmartPtr<zrv::core::SelectableAudioSource>> sources;
    // The vector owns the packs for the whole test. The node is only lent raw pointers, so no pack
    // is freed inside the scope.
    std::vector<engine::ArgumentsPtr> inserts;
    for (int i = 0; i < 24; ++i) {
        sources.push_back(object<zrv::core::SelectableAudioSource>(core()->getSelectableAudioSourceClass()));
        // Even sources are stereo and odd ones mono, which gives the output twelve of each to mix
        // into its stereo bus.
        sources.back()->setAudioBusTypeRaw(i % 2 == 0 ? AudioBusType::stereo() : AudioBusType::mono());
        auto* node = dynamic_cast<zrv::core::AudioSourceNode*>(sources.back()->provideNode());
        engine::AudioOutport& port = bench.audio(i % 2 == 0 ? 2 : 1, 1024);
        fill(port, {0.01f, 0.02f}, 1024, 0.0f);
        node->setOutput(&port);
        // The pack carries the list index, the node and the planned room. Planning happens here
        // because handling the message inside the scope must not make room itself. The indexes run
        // from 0 to 23, so each insertion appends to the list.
        inserts.push_back(std::make_unique<zrv::core::SourceListArguments>(i, node, outputNode->planSourceInsert()));
    }
    auto input = object<zrv::core::EngineHardwareAudioSource>(core()->getEngineHardwareAudioSourceClass());
    input->setAudioBusTypeRaw(AudioBusType::mono());
    // Device channel 2 exists, so its samples are 2000 plus the frame number instead of a counted
    // bad access.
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
        // The events are pushed in falling time order, from 5120 at k = 0 down to 256 at k = 19,
        // while the keys rise from 40 to 59. The two sources hold the same times, so the
        // destination has equal times to merge as well.
        for (int k = 0; k < 20; ++k)
            buffer.push(note((20 - k) * 256, k % 2 == 0 ? NoteEvent::NOTE_ON : NoteEvent::NOTE_OFF, 40 + k));
        node->setOutput(&port);
        // These insertions go through the model and before the scope, unlike the audio sources
        // above, whose insert messages are handled by the node inside it.
        notes->insertSource(noteSources.back().get(), static_cast<uint64_t>(i));
    }
    // The index is packed here because building Arguments is the model's work. Block 4 only
    // borrows the pointer.
    engine::ArgumentsPtr removeFirst = engine::Arguments::makeInt(0);
    auto keyboardModel = object<zrv::core::ComputerKeyboardSource>(core()->getComputerKeyboardSourceClass());
    auto* keyboard = dynamic_cast<zrv::core::ComputerKeyboardSourceNode*>(&bench.attach(*keyboardModel));
    auto onscreenModel = object<zrv::core::OnscreenKeyboardSource>(core()->getOnscreenKeyboardSourceClass());
    auto* onscreen = dynamic_cast<zrv::core::OnscreenKeyboardSourceNode*>(&bench.attach(*onscreenModel));
    auto omniModel = object<zrv::core::OmniNoteSource>(core()->getOmniNoteSourceClass());
    auto* omni = dynamic_cast<zrv::core::OmniNoteSourceNode*>(&bench.attach(*omniModel));
    auto scriptModel = object<zrv::core::ControlScriptNoteSource>(core()->getControlScriptNoteSourceClass());
    // The id 40 ties three things together: this script source, the merged flag set below and the
    // ring filled in every block. They must change together, or the script would be fed from a
    // different input.
    scriptModel->setControlSurfaceNoteInputIdRaw(40);
    auto* script = dynamic_cast<zrv::core::ControlScriptNoteSourceNode*>(&bench.attach(*scriptModel));
    MidiSystem::setNoteInputMerged(40, true);
    zrv::core::ControlScriptNoteSourceNode* scripts[] = {script};

    engine::BlockTimeInfo& time = bench.time().frames(256).analysis(true).build();
    {
        // The braces end the scope before the expectations and the clean-up, which are not held to
        // the audio thread's rules.
        realtime_kit::RealtimeScope scope("the routing nodes' blocks");
        // All 24 insertions run under the scope, so a list that grew its own storage instead of
        // using the planned room would be caught here.
        for (auto& pack : inserts)
            outputNode->handleMessage(zrv::core::destination_io_bus_messages::kSourceInsertedMessage, pack.get());
        // Repeating the block shows that later rounds stay free of allocation too, not just the
        // first one after the nodes are built.
        for (int block = 0; block < 8; ++block) {
            // Each ring gets 40 events per block. The two keyboards cycle through five keys, so
            // every key comes up eight times and repeated notes are part of the load. For example,
            // k = 7 pushes key 62 with type 6 on screen and key 72 with type 1 on the computer
            // keyboard.
            for (int k = 0; k < 40; ++k) {
                MidiSystem::onscreenKeyboardRing().push(note(k, k % 3 == 0 ? 0 : 6, 60 + k % 5));
                MidiSystem::computerKeyboardRing().push(note(k, k % 2, 70 + k % 5));
                // The message is packed with the status in the lowest byte, then the key, then the
                // velocity. With k = 3 it is a note-on for key 53 at velocity 90 on the first MIDI
                // channel.
                MidiSystem::getNoteInputRing(40)->push(
                    {0, 0x90u | ((50u + static_cast<uint32_t>(k)) << 8) | (90u << 16)});
            }
            zrv::core::readHardwareInput(*inputNode, device, 256, 0);
            // No meter was set on this input's model, so this call covers a source that has none.
            inputNode->runMeter(&time);
            writer.write(outputs, device, &time);
            // The removal is handled between two blocks: blocks 0 to 3 merge both note sources,
            // blocks 4 to 7 only the one that was at index 1.
            if (block == 4)
                notesNode->handleMessage(zrv::core::destination_io_bus_messages::kSourceRemovedMessage,
                                         removeFirst.get());
            notesNode->processBlock(&time);
            onscreen->processBlock(&time);
            keyboard->processBlock(&time);
            script->processBlock(&time);
            // The merge takes the keyboards and the script as its inputs, so it has to follow
            // their processBlock calls. The computer keyboard's notes are cleared only after the
            // merge has used them.
            zrv::core::mergeAllInputs(*omni, keyboard, onscreen, scripts);
            omni->runNoteLed(&time);
            keyboard->clearNotes();
        }
    }
    // Shows that all the insert messages took effect, so the output really mixed a full list while
    // the scope was watching.
    EXPECT_EQ(outputNode->getSourceCount(), 24u);
    EXPECT_EQ(device.writtenFrames[0], 256);
    // The omni's buffer still holds the last block's merge here, which shows that the merging
    // steps had events to work on.
    EXPECT_GT(omni->getNoteBuffer()->getCount(), 0);
    // The merged flag is process-wide, so it is put back for the tests that run after this one.
    MidiSystem::setNoteInputMerged(40, false);
    // The removal above went to the node alone: the model lets go of its
    // list too, before its sources go (which would leave it again).
    notes->removeAllSources();
}

// The selector with its delays switched by messages whose packs the model
// made, the side-chain components and the MIDI-out component, and the
// direct MIDI destination converting notes, pressure, wrapped messages and
// system exclusive into the provider's request queue (from the pool).
TEST(RoutingRealtime, SelectorComponentAndDirectMidiStepsAreRealtimeSafe)
{
    NodeBench bench;
    // The pool must be ready before the direct destination takes request blocks from it inside the
    // scope.
    base::core::initPoolAllocator();
    // The request queue is shared by the process. Emptying it drops what earlier tests may have
    // left.
    while (MidiSystem::getRequestQueue().pop()) {}

    auto audio = object<zrv::core::SelectableAudioSource>(core()->getSelectableAudioSourceClass());
    audio->setAudioBusTypeRaw(AudioBusType::stereo());
    engine::AudioOutport& signal = bench.audio(2, 1024);
    fill(signal, {0.1f, 0.2f}, 1024, 0.0f);
    dynamic_cast<zrv::core::AudioSourceNode*>(audio->provideNode())->setOutput(&signal);
    auto sidechain =
        object<zrv::core::AudioSidechainRoutingComponent>(core()->getAudioSidechainRoutingComponentClass());
    // The smart pointer made here is a temporary that ends with this statement, so from then on
    // the selector is reached through the component.
    sidechain->setSourceRaw(object<zrv::core::SourceSelector>(core()->getSourceSelectorClass()).get());
    zrv::core::SourceSelector* selector = sidechain->getSource(); // the component's
    selector->setEngineSourceRaw(audio.get());
    // The delay starts at 64, so the message of block 2, which asks for 128, is a real change.
    selector->setCompensationDelayRaw(64);
    engine::EngineNode& sidechainNode = bench.attach(*sidechain);

    auto notes = object<zrv::core::SelectableNoteSource>(core()->getSelectableNoteSourceClass());
    // One port serves twice: as the output of the selectable note source and as inport 0 of the
    // MIDI-out node. Filling its buffer once per block feeds both paths.
    engine::EventOutport& played = bench.events(12);
    dynamic_cast<zrv::core::NoteSourceNode*>(notes->provideNode())->setOutput(&played);
    auto noteSidechain =
        object<zrv::core::NoteSidechainRoutingComponent>(core()->getNoteSidechainRoutingComponentClass());
    noteSidechain->setSourceRaw(object<zrv::core::SourceSelector>(core()->getSourceSelectorClass()).get());
    noteSidechain->getSource()->setEngineSourceRaw(notes.get());
    engine::EngineNode& noteSidechainNode = bench.attach(*noteSidechain);

    auto midiOut = object<zrv::core::MidiOutRoutingComponent>(core()->getMidiOutRoutingComponentClass());
    midiOut->setSourceToPullRaw(object<zrv::core::SelectableNoteSource>(core()->getSelectableNoteSourceClass()).get());
    // This bus links two nodes: it belongs to the MIDI-out component and is also inserted as the
    // direct destination's source below.
    zrv::core::SourceIoBus* pulled = midiOut->getSourceToPull(); // the component's
    engine::EngineNode& midiOutNode = bench.attach(*midiOut);
    engine::EventOutport& channel = bench.events(24);
    midiOutNode.connectInport(0, &played);
    midiOutNode.connectInport(1, &channel);

    auto direct = object<zrv::core::DirectMidiNoteDestination>(core()->getDirectMidiNoteDestinationClass());
    direct->setMidiDeviceNameRaw(base::core::String("Nowhere"));
    direct->setMidiDeviceIndexRaw(7);
    auto* directNode = dynamic_cast<zrv::core::DirectMidiNoteDestinationNode*>(&bench.attach(*direct));
    direct->insertSource(pulled, 0);
    // Drained again, so that requests queued while the nodes were being set up are not mixed with
    // those of the blocks.
    while (MidiSystem::getRequestQueue().pop()) {}

    // What the model sends, made before the audio thread's scope.
    auto delayOn = std::make_unique<zrv::core::CompensationDelayArguments>(128);
    engine::ArgumentsPtr compensateOff = engine::Arguments::makeBool(false);
    engine::ArgumentsPtr compensateOn = engine::Arguments::makeBool(true);
    engine::BlockTimeInfo time;
    time.frames = 256;
    time.sampleRate = 48000.0;

    auto& events = static_cast<engine::EventBuffer<NoteEvent>&>(*played.buffer());
    NoteEvent wrappedControl = note(10 * 256, NoteEvent::WRAPPED_MIDI_EVENT, 0);
    // The parts add up to 0x4001B0: a control change on the first MIDI channel, controller 1 with
    // value 64.
    wrappedControl.midiMessage = 0xB0 | (1 << 8) | (64 << 16);
    NoteEvent sysex = note(12 * 256, NoteEvent::EMPTY, 0);
    sysex.eventType = engine::NoteEvent::SYSTEM_EXCLUSIVE;
    const int32_t length = 6;
    // Copies the four bytes of the length, 6, to byte 28 of the event. The offset is fixed by
    // NoteEvent's layout and must follow any change to it.
    std::memcpy(reinterpret_cast<unsigned char*>(&sysex) + 28, &length, sizeof length);
    {
        realtime_kit::RealtimeScope scope("the selector's, the components' and the direct MIDI blocks");
        // The messages split the run into pairs of blocks: delay 64, delay 128, compensation off,
        // compensation on again. Each setting is thus run for two blocks, the one that switches
        // and the one after it.
        for (int block = 0; block < 8; ++block) {
            if (block == 2)
                selector->getNode()->handleMessage(zrv::core::source_selector_messages::kCompensationDelayMessage,
                                                   delayOn.get());
            if (block == 4)
                selector->getNode()->handleMessage(zrv::core::source_selector_messages::kShouldCompensateDelayMessage,
                                                   compensateOff.get());
            if (block == 6)
                selector->getNode()->handleMessage(zrv::core::source_selector_messages::kShouldCompensateDelayMessage,
                                                   compensateOn.get());
            events.clear();
            // Every block carries 24 notes, 24 pressure events, one wrapped message and one system
            // exclusive, 50 events in all. With k = 5 the note is a NOTE_OFF at time 1280 for key
            // 65 on channel 2, while the pressure events stay on channel 0.
            for (int k = 0; k < 24; ++k) {
                events.push(
                    note(k * 256, k % 2 == 0 ? NoteEvent::NOTE_ON : NoteEvent::NOTE_OFF, 60 + k % 7, k % 3, 0.7f));
                events.push(NoteEvent(k * 256, 0, 60 + k % 7, NoteEvent::PRESSURE_EXPRESSION, 0.3f, 16));
            }
            // The times 2560 and 3072 lie before the last note's 5888, so these two are pushed out
            // of time order.
            events.push(wrappedControl);
            events.push(sysex);
            channel.buffer()->clear();
            channel.pushIntEvent(0, block % 16);
            time.timeStamp = 1000000000;
            // The MIDI-out node runs before the direct destination, whose source is that
            // component's bus. The other order would leave the destination a block behind.
            bench.run(sidechainNode);
            bench.run(noteSidechainNode);
            bench.run(midiOutNode);
            directNode->processBlock(&time);
            // Draining in every block keeps one block's requests from piling up on the next one's,
            // and puts the return of pool blocks under the scope as well.
            while (MidiSystem::getRequestQueue().pop()) {} // the sender's; pool blocks go back
        }
    }
    // A destination that dropped its messages could pass the scope without doing the work, so the
    // count of drops has to stay zero.
    EXPECT_EQ(directNode->droppedMessageCount(), 0u);
    EXPECT_GT(directNode->getSourceCount(), 0u);
}

} // namespace
