// The polyphonic note voice atom's processor on the audio thread: once its
// node is built and attached, its blocks (the glide node run inside, the
// voice table marked, the count published) and its messages allocate, free,
// lock and block nothing, with dense chords, repeated keys, expressions,
// the sustain pedal, chokes and every setting changing between blocks; and
// the spread's own rebuilds wired to the stack positions there.
#include "PolyphonicNoteVoiceRig.h"

#include "engine/nodes/values/ModulationNodes.h"

#include "testing/realtime/RealtimeKit.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace voice_rig;

TEST(PolyphonicNoteVoiceRealtime, BlocksAndMessagesAllocateNothing)
{
    base::core::initPoolAllocator();
    NodeBench bench(128, 48000.0, 16);
    VoiceRig rig(bench, Options().voicesOf(16).glideOf(0.02).withSpread().with([](ca::PolyphonicNoteVoiceAtom& a) {
        a.setUserRequestedVoicesRaw(16);
        a.setSoftVoiceLimitRaw(6);
        a.setVoiceStackingRaw(2);
    }));
    ASSERT_NE(rig.node, nullptr);
    // The settings cycle through poly, true mono, alternating and back.
    std::vector<std::pair<int32_t, ArgumentsPtr>> messages;
    for (int block = 0; block < 64; ++block) {
        const int32_t id = block % 9;
        const bool boolean = id == 3 || id == 6 || id == 7;
        const int32_t value = id == 1 ? (block % 18 < 9 ? 16 : 1) : (block % 5) + (id == 4 ? 0 : 1);
        messages.emplace_back(id, boolean ? Arguments::makeBool(block % 2 == 0) : Arguments::makeInt(value));
    }
    const std::byte* before = rig.node->countAddress();
    ASSERT_NE(before, nullptr);
    for (int block = 0; block < 64; ++block) {
        bench.beginBlock();
        rig.notes->buffer()->clear();
        for (int32_t k = 0; k < 96; ++k) {
            const int32_t key = 36 + (block * 3 + k * 5) % 48;
            const int32_t frame = k % 4 == 0 ? 0 : k;
            if (k % 3 == 2)
                pushNote(*rig.notes, noteOff(at(frame), key));
            else
                pushNote(*rig.notes, noteOn(at(frame), key, 0.1f + 0.01f * static_cast<float>(k % 80)));
            pushNote(*rig.notes, noteExpression(at(frame), 2 + k % 5, key, 0.4f, k % 30));
        }
        NoteEvent pedal(at(64), 0, 0, NoteEvent::WRAPPED_MIDI_EVENT, 0.0f, 0);
        pedal.midiMessage = 0xb0u | (64u << 8) | ((block % 2 == 0 ? 127u : 0u) << 16);
        pushNote(*rig.notes, pedal);
        if (block % 16 == 15)
            pushNote(*rig.notes, NoteEvent(at(100), 0, 40, NoteEvent::CHOKE, 0.0f, 0));
        if (block % 7 == 3)
            bench.module().table.freeAll(); // the combiner ended every voice
        bench.manager().applyPending();
        BlockTimeInfo& time = bench.time().frames(128).counter(block + 1).build();
        const realtime_kit::RealtimeScope scope("the voice allocator's blocks and messages");
        rig.node->handleMessage(messages[static_cast<size_t>(block)].first,
                                messages[static_cast<size_t>(block)].second.get());
        EXPECT_TRUE(ProcessCallback::invoke(rig.node->processCallback(), &time));
        (void)rig.node->getVoiceOutport(11, 99); // out of range: reported into the ring
    }
    EXPECT_GE(bench.module().continuousRequests, 1);
}

// The spread's processor sets are made on the model thread; delivering them
// (the voice node wiring the new processors at once) and the blocks run on
// the audio thread.
TEST(PolyphonicNoteVoiceRealtime, TheSpreadsRebuildsAreWiredWithoutAllocating)
{
    base::core::initPoolAllocator();
    NodeBench bench(128, 48000.0, 4);
    VoiceRig rig(bench, Options().voicesOf(4).withRealSpread().with(
                            [](ca::PolyphonicNoteVoiceAtom& a) { a.setVoiceStackingRaw(4); }));
    auto* source = dynamic_cast<zrv::core::ModulationSourceAtomNode*>(rig.node->spreadNode());
    ASSERT_NE(source, nullptr);
    for (int round = 0; round < 8; ++round) {
        const int32_t voices = 2 + round % 3;
        auto processors = std::make_unique<engine::ProcessorVector>();
        std::unique_ptr<engine::ProcessorDescription> description = rig.spreadAtom->describeProcessor();
        for (int32_t v = 0; v < voices; ++v)
            processors->emplace_back(rig.spreadAtom->getProcessorCreator()->create(*description, {voices, v}));
        engine::VoiceCountArguments count(voices, source->getProcessorCount() + 4);
        engine::ProcessorSetArguments set(std::move(description), std::move(processors));
        rig.notes->buffer()->clear();
        pushNote(*rig.notes, noteOn(at(round), 60 + round, 0.5f));
        BlockTimeInfo& time = bench.time().frames(128).counter(round + 1).build();
        {
            const realtime_kit::RealtimeScope scope("the spread's new processors wired, then a block");
            source->handleMessage(zrv::core::ComponentNode::kVoiceCountMessage, &count);
            source->handleMessage(zrv::core::AbstractAtomNode::kProcessorSetMessage, &set);
            EXPECT_TRUE(ProcessCallback::invoke(rig.node->processCallback(), &time));
        }
        for (uint32_t v = 0; v < static_cast<uint32_t>(voices); ++v)
            EXPECT_EQ(source->getProcessor(v)->getOutport(0), rig.processor().getVoiceOutport(10, v)) << "voice " << v;
    }
}

} // namespace
