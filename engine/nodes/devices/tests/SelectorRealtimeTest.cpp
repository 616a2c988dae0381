// The selectors' and the drum pads' blocks, with index changes, program
// changes, the sustain pedal, chokes, new choke tables, preview notes and
// chains leaving and joining, neither allocate, free, lock nor block once
// the nodes are built.
#include "engine/nodes/devices/tests/SelectorRig.h"

#include "engine/nodes/tracks/PreviewNotePlayerNode.h"
#include "engine/nodes/values/ValueAtomMessages.h"

#include "engine/model/core/track/PreviewNotePlayer.h"

#include "testing/realtime/RealtimeKit.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace device_chain_test;
using atom_bench::NodeBench;

// Runs an effect and an instrument selector side by side for 300 blocks while indices change and
// chains leave and return. Whatever needs memory, such as nodes, messages and the first blocks,
// comes before the realtime scope; inside it, messages are passed as raw pointers the test still
// owns, so the same few can be sent again and again.
TEST(SelectorRealtime, TheSelectorsBlocksMessagesAndEditsAreRealtimeSafe)
{
    // The small object pool is set up before the first node is made.
    base::core::initPoolAllocator();
    engine::setCurrentEngineSampleRate(48000.0);
    NodeBench bench;
    TailDevice e0(bench, 2);
    TailDevice e1(bench, 2);
    Device i0(bench, true, true);
    Device i1(bench, true, true);
    Nested ez(bench, true);
    Nested eo(bench, true);
    Nested iz(bench, true);
    Nested io(bench, true);
    IndexAtom effectIndex(bench, 3, 0);
    IndexAtom instrumentIndex(bench, 3, 0);
    EffectSelector effect(bench, core()->getEffectSelectorClass(), &effectIndex);
    InstrumentSelector instrument(bench, core()->getInstrumentSelectorClass(), &instrumentIndex);
    effect.add(ez);
    effect.add(eo);
    instrument.add(iz);
    instrument.add(io);
    addTo(ez, e0);
    addTo(eo, e1);
    iz.add(i0);
    io.add(i1);
    engine::AudioOutport& in = bench.audio(2);
    engine::EventOutport& notes = bench.events(12);
    fill(in, 256, 0.25f);
    for (zrv::core::ChainSelectorNode* node : {static_cast<zrv::core::ChainSelectorNode*>(effect.node),
                                               static_cast<zrv::core::ChainSelectorNode*>(instrument.node)}) {
        node->connectInport(0, &in);
        node->connectInport(1, &notes);
    }
    // One block for both selectors, derived from the block number alone so that each run repeats
    // exactly. Events are pushed in rising time, at most 6 << 8, then 10 << 8, then 12 << 8.
    const auto run = [&](int32_t block) {
        clearNotes(notes);
        pushNote(notes, (block % 7) << 8, block % 2 == 0 ? NoteEvent::NOTE_ON : NoteEvent::NOTE_OFF, 60 + block % 3,
                 0.5f);
        // Program changes at blocks 3, 28 and 53 carry programs 0, 1 and 2, then start over.
        if (block % 25 == 3)
            pushMidi(notes, 10 << 8, 0xC0u | static_cast<uint32_t>(block / 25 % 3) << 8);
        // Controller 64 is the sustain pedal. Nine is odd, so successive hits alternate between
        // even and odd blocks: down at 4, up at 13, down at 22.
        if (block % 9 == 4)
            pushMidi(notes, 12 << 8, 0xB0u | 64u << 8 | static_cast<uint32_t>(block % 2 == 0 ? 127 : 0) << 16);
        // Thirty blocks of sound and ten of silence, so index changes meet both sounding and
        // silent input.
        fill(in, 256, block % 40 < 30 ? 0.25f : 0.0f);
        (void)bench.run(*effect.node);
        (void)bench.run(*instrument.node);
    };
    for (int32_t block = 0; block < 8; ++block)
        run(block);

    // Index values 1, 0 and 2, built here because making a message allocates. The selectors hold
    // two chains, so 2 points past the last one.
    std::vector<engine::ArgumentsPtr> values;
    for (const int32_t v : {1, 0, 2}) {
        values.push_back(engine::Arguments::makeInt(v));
        values.back()->addBool(false);
    }
    {
        realtime_kit::RealtimeScope scope("the selectors' blocks");
        for (int32_t block = 0; block < 300; ++block) {
            const auto k = static_cast<size_t>(block);
            if (block % 17 == 5) {
                effect.node->indexNode()->handleMessage(zrv::core::value_messages::kValue, values[k / 17 % 3].get());
                instrument.node->indexNode()->handleMessage(zrv::core::value_messages::kValue,
                                                            values[k / 17 % 3].get());
            }
            // The effect selector loses its last chain and the instrument selector its first, so
            // both kinds of index shift occur.
            if (block == 100) {
                effect.node->removeChild(0, eo.node(), 1);
                instrument.node->removeChild(0, iz.node(), 0);
            }
            // The chains return at the opposite end, which leaves each selector's two chains in
            // swapped order.
            if (block == 140) {
                effect.node->addChild(0, eo.node(), 0);
                instrument.node->addChild(0, iz.node(), 1);
            }
            // Both selectors run empty for twenty blocks, and the index change at block 209
            // reaches them while they have no chain.
            if (block == 200) {
                effect.node->clearChildren(0);
                instrument.node->clearChildren(0);
            }
            if (block == 220) {
                effect.node->addChild(0, ez.node(), 0);
                effect.node->addChild(0, eo.node(), 1);
                instrument.node->addChild(0, iz.node(), 0);
                instrument.node->addChild(0, io.node(), 1);
            }
            run(block);
        }
    }
    EXPECT_EQ(effect.node->chains().size(), 2u);
    EXPECT_EQ(instrument.node->chains().size(), 2u);
    // Draining is the model thread's work and therefore comes after the realtime scope has closed.
    bench.manager().drainOnModelThread();
}

// Eight pads on keys 36 to 43 play for 300 blocks while the choke table is replaced twice, preview
// notes start and one pad leaves and rejoins.
TEST(SelectorRealtime, TheDrumPadsBlocksChokesAndEditsAreRealtimeSafe)
{
    base::core::initPoolAllocator();
    NodeBench bench;
    auto preview = bench.object<zrv::core::PreviewNotePlayer>(core()->getPreviewNotePlayerClass());
    // Held through pointers so that a growing vector does not move objects the pads already refer
    // to.
    std::vector<std::unique_ptr<TailDevice>> devices;
    std::vector<std::unique_ptr<Nested>> nested;
    Pads pads(bench);
    pads.model->setPreviewNotePlayerRaw(preview.get());
    for (int32_t i = 0; i < 8; ++i) {
        nested.push_back(std::make_unique<Nested>(bench, true));
        pads.add(*nested.back(), 36 + i);
    }
    pads.choke(bench, 42, 46);
    zrv::core::DrumPadsNode& node = pads.attach(bench);
    for (int32_t i = 0; i < 8; ++i) {
        devices.push_back(std::make_unique<TailDevice>(bench, 2));
        addTo(*nested[static_cast<size_t>(i)], *devices.back());
    }
    engine::EventOutport& notes = bench.events(12);
    node.connectInport(1, &notes);
    // Every third block hits the next of the eight pads; 3 and 8 share no factor, so 24 blocks
    // reach them all. The extra hit on 42 comes later in the block, which keeps the events in time
    // order.
    const auto run = [&](int32_t block) {
        clearNotes(notes);
        if (block % 3 == 0)
            pushNote(notes, (block % 5) << 8, NoteEvent::NOTE_ON, 36 + block % 8, 0.5f);
        if (block % 11 == 2)
            pushNote(notes, 20 << 8, NoteEvent::NOTE_ON, 42, 0.5f);
        (void)bench.run(node);
    };
    for (int32_t block = 0; block < 8; ++block)
        run(block);

    // Tables are made ahead and only handed over inside the scope. Block 50 picks index 0, with
    // three pairs, and block 150 picks index 1, an empty table that ends all choking.
    std::vector<engine::ArgumentsPtr> tables;
    tables.push_back(engine::ArgumentsPtr(new zrv::core::DrumPadsNode::ChokeTableArguments(
        std::make_unique<zrv::core::ChokeTable>(zrv::core::ChokeTable{{36, 37}, {42, 44}, {42, 46}}))));
    tables.push_back(engine::ArgumentsPtr(
        new zrv::core::DrumPadsNode::ChokeTableArguments(std::make_unique<zrv::core::ChokeTable>())));
    engine::ArgumentsPtr previewOn = engine::Arguments::makeInt(0);
    previewOn->addInt(38);
    previewOn->addFloat(0.5f);
    NestedDeviceChainNode* moved = nested[3]->node();
    {
        realtime_kit::RealtimeScope scope("the drum pads' blocks");
        for (int32_t block = 0; block < 300; ++block) {
            if (block == 50 || block == 150)
                node.handleMessage(zrv::core::drum_pads_messages::kChokeTableMessage,
                                   tables[static_cast<size_t>(block / 100)].get());
            if (block % 13 == 6)
                node.previewPlayer()->handleMessage(zrv::core::PreviewNotePlayer::kStartPlayingNote, previewOn.get());
            // The pad for key 39 is gone from block 80 to 119 and comes back in first place, so
            // positions no longer follow the keys.
            if (block == 80)
                node.removeChild(0, moved, 3);
            if (block == 120)
                node.addChild(0, moved, 0);
            run(block);
        }
    }
    EXPECT_EQ(node.chains().size(), 8u);
    // Block 99 plays key 39 while its chain is out, and even that note must not count as dropped.
    EXPECT_EQ(node.droppedNoteCount(), 0u);
}

} // namespace
