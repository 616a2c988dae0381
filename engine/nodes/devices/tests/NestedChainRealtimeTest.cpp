// A parallel container of nested chains: its blocks (notes routed into the
// dedicated inputs, audio summed), the chains' messages (active, channels,
// input delays with their stores) and its child edits neither allocate,
// free, lock nor block once the nodes are built.
#include "engine/nodes/devices/tests/NestedChainRig.h"

#include "engine/nodes/devices/DeviceNode.h"
#include "engine/nodes/tracks/MixerModuleNode.h"

#include "engine/model/core/track/TrackMixerModule.h"

#include "testing/realtime/RealtimeKit.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace device_chain_test;
using atom_bench::NodeBench;

// Messages, child edits and block runs happen inside one RealtimeScope, so the nodes, the message
// arguments and the room for input events are made before it opens. Chain one is filtered to
// channel 0 and gets no messages; chain two starts without a filter, overrides the channel to 3
// and takes all the edits.
TEST(NestedChainRealtime, TheParallelContainersBlocksMessagesAndEditsAreRealtimeSafe)
{
    constexpr int32_t kDense = 100;
    constexpr int32_t kDenseBlocks = 3;
    base::core::initPoolAllocator();
    NodeBench bench;
    Device a(bench, true, true, 0, true, 2.0f, 0.0f);
    Device b(bench, true, true, 0, true, 0.5f, 0.0f);
    Nested one(bench, true, 0, -1);
    Nested two(bench, true, -1, 3);
    Parallel parallel(bench);
    parallel.add(one);
    parallel.add(two);
    one.add(a);
    two.add(b);
    engine::AudioOutport& in = bench.audio(2);
    engine::EventOutport& notes = bench.events(12);
    fill(in, 256, 0.25f);
    parallel.node->connectInport(0, &in);
    parallel.node->connectInport(1, &notes);
    // The dense blocks push their 100 events inside the scope, where growing this buffer would
    // count as an allocation.
    notes.buffer()->reserve(kDense);
    const auto run = [&](int32_t block) {
        clearNotes(notes);
        for (int32_t i = 0; i < 8; ++i)
            pushOn(notes, (block + i) % 2, 40 + i);
        (void)bench.run(*parallel.node);
    };
    // More events than a dedicated input holds, on chain one's channel,
    // ending with a note-off that takes an earlier event's place.
    const auto runDense = [&] {
        clearNotes(notes);
        // 99 note-ons, keys 0 to 98; the note-off after them makes the hundredth event.
        for (int32_t i = 0; i + 1 < kDense; ++i)
            pushOn(notes, 0, i);
        pushNote(notes, 0, NoteEvent::NOTE_OFF, 5, 0.5f);
        (void)bench.run(*parallel.node);
    };
    // Whatever the first blocks have to set up or grow happens here, outside the scope.
    for (int32_t block = 0; block < 8; ++block)
        run(block);

    NestedDeviceChainNode* node = two.node();
    // Making arguments allocates, so each message's arguments exist beforehand and are reused by
    // index.
    std::vector<engine::ArgumentsPtr> bools;
    for (const bool v : {false, true})
        bools.push_back(engine::Arguments::makeBool(v));
    std::vector<engine::ArgumentsPtr> channels;
    for (const int32_t c : {-1, 1, 5})
        channels.push_back(engine::Arguments::makeInt(c));
    std::vector<engine::ArgumentsPtr> delays;
    for (const int32_t d : {96, 0})
        delays.push_back(engine::ArgumentsPtr(new zrv::core::DeviceDelayArguments(d)));
    {
        realtime_kit::RealtimeScope scope("the parallel container's blocks");
        for (int32_t block = 0; block < 200; ++block) {
            const auto k = static_cast<size_t>(block);
            // Blocks 5, 25, 45 and so on send false and true in turn; the last, block 185, sends
            // true, so chain two ends active.
            if (block % 20 == 5)
                node->handleMessage(NestedDeviceChainNode::kActiveMessage, bools[k / 20 % 2].get());
            // The values go -1, 1, 5 and round again. The blocks carry only channels 0 and 1, so a
            // filter of 5 lets none of their notes through.
            if (block % 30 == 7)
                node->handleMessage(NestedDeviceChainNode::kFilterNoteChannelMessage, channels[k / 30 % 3].get());
            if (block % 30 == 9)
                node->handleMessage(NestedDeviceChainNode::kOverrideNoteChannelMessage, channels[k / 30 % 3].get());
            // Block 50 sets a delay of 96 and block 150 sets it back to 0, so the removal and
            // return of the chain happen with the delay set.
            if (block % 100 == 50)
                node->handleMessage(NestedDeviceChainNode::kCompensationLatencyMessage, delays[k / 100 % 2].get());
            // From here on chain two has no dedicated input, which leaves chain one as the only
            // chain that can drop notes in the dense blocks.
            if (block == 120)
                node->handleMessage(NestedDeviceChainNode::kHasDedicatedNoteInputMessage, bools[0].get());
            // Only the container's node is edited, not its model. Chain two stays out for blocks
            // 60 to 79 and still receives its messages meanwhile.
            if (block == 60)
                parallel.node->removeChild(ParallelNestedDeviceChainContainerNode::kChainContainer, node, 1);
            if (block == 80)
                parallel.node->addChild(ParallelNestedDeviceChainContainerNode::kChainContainer, node, 1);
            run(block);
        }
        for (int32_t block = 0; block < kDenseBlocks; ++block)
            runDense();
    }
    EXPECT_EQ(parallel.node->chains().size(), 2u);
    constexpr auto kRoom = static_cast<int32_t>(NestedDeviceChainNode::kDedicatedNoteCapacity);
    // Only chain one counts: with room for 64, each dense block drops 100 - 64 = 36 events, 108
    // over the three blocks.
    EXPECT_EQ(parallel.node->droppedNoteCount(), static_cast<uint64_t>(kDenseBlocks * (kDense - kRoom)));
    // The note-ons of keys 0 to 63 fill the input; the closing note-off of key 5 then replaces the
    // one of key 63.
    const std::vector<Note> kept = notesAt(one.node()->dedicatedNotes());
    ASSERT_EQ(kept.size(), static_cast<size_t>(kRoom));
    EXPECT_EQ(kept.back().eventType, NoteEvent::NOTE_OFF);
}

// A nested chain taking new mixers and a chain mixer following a track
// mixer's mute (bound, its value disposed, unbound) neither allocate, free,
// lock nor block.
TEST(NestedChainRealtime, MixerSwapsAndTrackMuteBindingsAreRealtimeSafe)
{
    base::core::initPoolAllocator();
    NodeBench bench;
    auto trackMixer = bench.object<zrv::core::TrackMixerModule>(core()->getTrackMixerModuleClass());
    Device a(bench, true, false, 0, true, 2.0f, 0.0f);
    auto trackVolume = bench.object<zrv::core::VolumeValueAtom>(core()->getVolumeValueAtomClass());
    auto trackPan = bench.object<zrv::core::PanValueAtom>(core()->getPanValueAtomClass());
    auto trackMute = bench.object<zrv::core::MuteValueAtom>(core()->getMuteValueAtomClass());
    trackMixer->setVolumeRaw(trackVolume.get());
    trackMixer->setPanRaw(trackPan.get());
    trackMixer->setMuteRaw(trackMute.get());
    Nested one(bench);
    // The mixers go before the chain, as its own objects do.
    ChainMixer first(bench);
    ChainMixer second(bench);
    one.model->setMixerRaw(first.model.get());
    Parallel parallel(bench);
    parallel.add(one);
    one.add(a);
    (void)second.model->provideNode();
    auto* trackNode = dynamic_cast<zrv::core::TrackMixerModuleNode*>(&bench.attach(*trackMixer));
    ASSERT_NE(trackNode, nullptr);
    engine::AudioOutport& in = bench.audio(2);
    fill(in, 256, 0.25f);
    parallel.node->connectInport(0, &in);
    for (int32_t block = 0; block < 8; ++block)
        (void)bench.run(*parallel.node);

    NestedDeviceChainNode* node = one.node();
    // The order is second, none, first. Twelve swaps, at blocks 3 to 113, go round it four times
    // and so end on the first mixer, the one the model still holds.
    std::vector<engine::ArgumentsPtr> mixers;
    for (engine::EngineNode* mixer :
         {static_cast<engine::EngineNode*>(second.node()), static_cast<engine::EngineNode*>(nullptr),
          static_cast<engine::EngineNode*>(first.node())})
        mixers.push_back(engine::Arguments::makeObject(mixer));
    // The message carries the track mixer's node, not its mute value; a null pointer unbinds.
    engine::ArgumentsPtr bind = engine::Arguments::makePointer(trackNode);
    engine::ArgumentsPtr unbind = engine::Arguments::makePointer(nullptr);
    engine::EngineNode* trackMuteNode = trackNode->getMuteNode();
    ASSERT_NE(trackMuteNode, nullptr);
    {
        realtime_kit::RealtimeScope scope("mixer swaps and track mute bindings");
        for (int32_t block = 0; block < 120; ++block) {
            const auto k = static_cast<size_t>(block);
            if (block % 10 == 3)
                node->handleMessage(NestedDeviceChainNode::kMixerMessage, mixers[k / 10 % 3].get());
            // Even tens bind and odd tens unbind, on both mixers whether or not the chain holds
            // them. The bind at block 105 comes after the track's mute value was disposed; block
            // 115 unbinds last.
            if (block % 10 == 5) {
                for (ChainMixer* mixer : {&first, &second})
                    mixer->node()->handleMessage(zrv::core::DeviceChainMixerModuleNode::kBindTrackMuteMessage,
                                                 (block / 10 % 2 == 0 ? bind : unbind).get());
            }
            // The same steps as disposeAlone without its delete, which would free memory inside
            // the scope.
            if (block == 100) {
                trackMuteNode->onDispose();
                trackMuteNode->setEmbedder(nullptr);
                trackNode->embeddedNodeDisposed(*trackMuteNode);
            }
            (void)bench.run(*trackNode);
            (void)bench.run(*parallel.node);
        }
    }
    EXPECT_EQ(node->mixer(), first.node());
    EXPECT_FALSE(first.node()->isBoundToTrack());
    engine::EngineNode::deleteEmbedded(trackMuteNode); // as the node manager would
}

} // namespace
