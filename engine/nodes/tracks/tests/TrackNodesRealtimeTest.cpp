// The preview note player's messages and blocks, and the MIDI parameter
// container's blocks with 64 parameters, child edits, delay changes and a
// full delay line, neither allocate, free, lock nor block once the nodes
// are built.
#include "engine/nodes/tracks/MidiParameterContainerNode.h"
#include "engine/nodes/tracks/PreviewNotePlayerNode.h"

#include "engine/nodes/tracks/tests/TrackNodesTestSupport.h"

#include "engine/model/core/MidiParameterAtom.h"
#include "engine/model/core/track/MidiParameterContainer.h"
#include "engine/model/core/track/PreviewNotePlayer.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"

#include "testing/atoms/NodeBench.h"
#include "testing/realtime/RealtimeKit.h"

#include "zorva_core/MidiParameterType.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace track_nodes_test;
using atom_bench::NodeBench;
using engine::NoteEvent;
using zrv::core::MidiParameterAtom;
using zrv::core::MidiParameterAtomNode;
using zrv::core::PreviewNotePlayer;

// Builds a preview note player node and a MIDI parameter container node with 64 parameters, then
// drives both through the lambda run, which plays one block. The argument packs, the children and
// the container's callback room are made before a RealtimeScope opens, and eight blocks run ahead
// of it. The second scope reuses run with a very long delay and a flood of messages from the timed
// child.
zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

engine::ArgumentsPtr noteCall(int32_t channel, int32_t key, float value)
{
    // The pack's order is int, int, float. For kSendMidi the first int is a MIDI status byte
    // instead of a channel: 0x93 with 60 and 100 is a note-on for key 60.
    engine::ArgumentsPtr pack = engine::Arguments::makeIntPair(channel, key);
    pack->addFloat(value);
    return pack;
}

TEST(TrackNodesRealtime, ThePlayersAndTheContainersBlocksAreRealtimeSafe)
{
    NodeBench bench;
    Chain chain;
    engine::EventOutport input(12, 64);
    auto& notes = *static_cast<engine::EventBuffer<NoteEvent>*>(input.buffer());

    auto playerModel = bench.object<PreviewNotePlayer>(core()->getPreviewNotePlayerClass());
    auto* player = dynamic_cast<zrv::core::PreviewNotePlayerNode*>(&bench.attach(*playerModel));
    ASSERT_NE(player, nullptr);

    auto containerModel = bench.object<zrv::core::MidiParameterContainer>(core()->getMidiParameterContainerClass());
    auto* container = dynamic_cast<MidiParameterContainerNode*>(&bench.attach(*containerModel));
    ASSERT_NE(container, nullptr);
    container->connectInport(0, &input);
    std::vector<MidiParameterAtomNode*> parameters;
    for (int32_t i = 0; i < 64; ++i) {
        auto atom = bench.object<MidiParameterAtom>(core()->getMidiParameterAtomClass());
        atom->setMidiValueTypeRaw(zrv::core::MidiParameterType::channel_controller());
        // Channels repeat after 16 but the controller number does not, so no two parameters send
        // the same controller: i = 21 gives channel 5, controller 21.
        atom->setMidiChannelRaw(i % 16);
        atom->setTypeParameterRaw(i);
        containerModel->insertParameter(atom.get(), static_cast<uint64_t>(i));
        parameters.push_back(dynamic_cast<MidiParameterAtomNode*>(atom->getNode()));
        ASSERT_NE(parameters.back(), nullptr);
        parameters.back()->attachAutomationChain(&chain);
    }
    TimedChild* timed = &addTimedChild(*container);

    std::vector<engine::ArgumentsPtr> calls;
    // The index in calls is the message id, which is how run finds the pack for the id it sends.
    for (int32_t id = 0; id < 8; ++id)
        calls.push_back(id == PreviewNotePlayer::kSendMidi ? noteCall(0x93, 60, 100)
                                                           : noteCall(id % 16, 60 + id, 0.5f + static_cast<float>(id)));
    engine::BlockTimeInfo& time = bench.time().frames(256).build();
    const auto feed = [&](int32_t block) {
        // Without the clear, 16 more notes would pile up each block. The remainder keeps times
        // inside the 256 frames: the note with i = 15 is at frame 195 in block 0 and wraps to
        // frame 0 in block 61.
        notes.clear();
        for (int32_t i = 0; i < 16; ++i)
            (void)notes.push(NoteEvent(((i * 13 + block) % 256) << 8, 0, 40 + i, NoteEvent::NOTE_ON, 0.5f, 0));
    };
    const auto run = [&](int32_t block) {
        // A different third of the parameters changes each block. Values stay within 0 to 1: block
        // 3 sets parameter 0 to 21/127.
        for (size_t i = 0; i < parameters.size(); ++i)
            if ((static_cast<size_t>(block) + i) % 3 == 0)
                parameters[i]->setNormalizedValue(
                    static_cast<double>((block * 7 + static_cast<int32_t>(i)) % 128) / 127.0, nullptr);
        // Ids 0 to 7 take turns: block 4 sends 1, block 28 sends 7, block 32 sends 0 again.
        if (block % 4 == 0)
            player->handleMessage(block / 4 % 8, calls[static_cast<size_t>(block / 4 % 8)].get());
        engine::ProcessCallback::invoke(player->processCallback(), &time);
        feed(block);
        container->processBlock(&time);
    };
    // Buffers grown to their working size before the scope.
    for (int32_t block = 0; block < 8; ++block)
        run(block);

    const auto voices = engine::Arguments::makeInt(2);
    {
        realtime_kit::RealtimeScope scope("the player's and the container's blocks");
        for (int32_t block = 0; block < 200; ++block) {
            // The delay stays set up to block 120, so the child's removal at 60 and its return at
            // 80 both happen with a delay in force.
            if (block == 40)
                container->setDelay(300);
            if (block == 120)
                container->setDelay(0);
            // The node must outlive its removal: run keeps setting the value of parameters[5]
            // while it is out of the container.
            if (block == 60)
                container->removeChild(zrv::core::midi_parameter_container_messages::kParameterContainer, parameters[5],
                                       5);
            if (block == 80)
                container->addChild(zrv::core::midi_parameter_container_messages::kParameterContainer, parameters[5],
                                    5);
            if (block == 90)
                player->handleMessage(zrv::core::ComponentNode::kVoiceCountMessage, voices.get());
            run(block);
        }
    }
    EXPECT_EQ(container->callbacks().getOverflowCount(), 0u);

    // A delay line filled past its room: the drops are counted and reported.
    container->setDelay(10'000'000);
    {
        realtime_kit::RealtimeScope scope("a full delay line");
        for (int32_t block = 0; block < 12; ++block) {
            // 1500 messages fit the timed child's room of 4096 only because each processed block
            // empties its list. The mask keeps controller numbers within 0 to 127, so i = 130
            // sends controller 2.
            for (int32_t i = 0; i < 1500; ++i)
                timed->add(0, controller(0, i & 0x7F, 1));
            run(block);
        }
    }
    EXPECT_GT(container->getDroppedCount(), 0u);
    // The line is full at one entry below kEntries. The exact count holds only while the delay is
    // too long for any message to leave during the 12 blocks.
    EXPECT_EQ(container->getWaitingCount(), engine::NoteEventDelayLine::kEntries - 1);
}

} // namespace
