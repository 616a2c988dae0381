// The note latch's and the arpeggiator's blocks and messages neither
// allocate, free, lock nor block once the nodes are built: latching in every
// mode, releases, disabling, and arpeggios over every mode with mode, rate,
// octave and enable changes, an unknown mode (reported) and a transport
// that starts and stops.
#include "engine/nodes/notes/NoteLatchComponentNode.h"
#include "engine/nodes/notes/NoteSourceArpeggiatorComponentNode.h"

#include "engine/model/core/midi/NoteLatchComponent.h"
#include "engine/model/core/midi/NoteSourceArpeggiatorComponent.h"

#include "engine/nodes/notes/tests/NoteStageTestSupport.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/FixedPoint.h"

#include "testing/atoms/NodeBench.h"
#include "testing/realtime/RealtimeKit.h"

#include "zorva_core/NoteLatchMode.h"
#include "zorva_core/NoteSourceArpeggiatorMode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace note_stage_test;
using atom_bench::NodeBench;
using zrv::core::NoteLatchComponent;
using zrv::core::NoteLatchComponentNode;
using zrv::core::NoteSourceArpeggiatorComponent;
using Arp = zrv::core::NoteSourceArpeggiatorComponentNode;

// The block's input: eight notes pressed and released at frames of their
// own, with order bytes, and a pressure event.
void feedBlock(engine::EventOutport& port, int32_t block)
{
    auto& notes = notesOf(port);
    notes.clear();
    for (int32_t i = 0; i < 8; ++i) {
        // The eight keys of a block differ from each other and lie in 48 to 87: in block 0 the
        // offsets are 0, 7, 14, 21, 28, 35, 2 and 9. From block to block they shift by 5, so new
        // keys meet ones still held.
        const int32_t key = 48 + (block * 5 + i * 7) % 40;
        // A time is the frame shifted left by eight, with the order byte below it. For i = 3 that
        // is frame 48 and order 3, so 48 * 256 + 3 = 12291.
        notes.push(inputEvent((i * 16 << 8) | (i & 3), NoteEvent::NOTE_ON, key, 0.3f + 0.08f * static_cast<float>(i)));
        notes.push(inputEvent(((i * 16 + 100) << 8) | 1, NoteEvent::PRESSURE_EXPRESSION, key, 0.5f));
        // Roughly a third of the keys are released in their own block (i = 0, 3, 6 in block 0),
        // and the others stay held into later blocks. The latest release, i = 7, falls on frame
        // 242, within the 256 samples by which the test moves on per block.
        if ((block + i) % 3 == 0)
            notes.push(inputEvent((i * 16 + 130) << 8, NoteEvent::NOTE_OFF, key, 0.0f));
    }
}

TEST(NoteStageRealtime, BlocksAndMessagesAreRealtimeSafe)
{
    NodeBench bench;
    engine::EventOutport& input = bench.events(12);
    // feedBlock pushes at most 8 + 8 + 3 = 19 events, so filling the input inside the realtime
    // scope stays within this room.
    notesOf(input).reserve(64);

    auto latchModel = bench.object<NoteLatchComponent>(core()->getNoteLatchComponentClass());
    bench.helper(*latchModel)->applySharedMemoryId(bench.area().allocate(4));
    latchModel->applyEnabled(true);
    auto* latch = dynamic_cast<NoteLatchComponentNode*>(&bench.attach(*latchModel));
    ASSERT_NE(latch, nullptr);
    bench.connect(*latch, 0, input);

    auto arpModel = bench.object<NoteSourceArpeggiatorComponent>(core()->getNoteSourceArpeggiatorComponentClass());
    arpModel->applyEnabled(true);
    arpModel->applyRate(0.0625);
    auto* arp = dynamic_cast<Arp*>(&bench.attach(*arpModel));
    ASSERT_NE(arp, nullptr);
    // The arpeggiator reads the latch's outport, so the latch has to run first in every block,
    // here and in the loop below.
    bench.connect(*arp, 0, *latch->getOutport(0));
    // Room for the largest blocks below, made before the scope.
    for (int32_t block = 0; block < 2; ++block) {
        feedBlock(input, block);
        bench.run(*latch);
        bench.run(*arp);
    }

    std::vector<engine::ArgumentsPtr> messages;
    // Packs are built ahead because making one allocates; the vector owns them and the loop passes
    // plain pointers. The highest index used below is 16.
    for (int32_t m = 0; m < 20; ++m)
        messages.push_back(engine::Arguments::makeInt(m));
    const auto on = engine::Arguments::makeBool(true);
    const auto off = engine::Arguments::makeBool(false);
    const auto rate = engine::Arguments::makeDouble(0.125);
    const auto gate = engine::Arguments::makeDouble(0.8);
    const auto unknown = engine::Arguments::makeInt(40);
    // The block time is also built before the scope; the loop only overwrites its fields in place.
    engine::BlockTimeInfo& time = bench.time().beats(0, engine::kOneBeat / 512).perSampleBeats(true).build();
    {
        realtime_kit::RealtimeScope scope("the note stages' blocks");
        for (int32_t block = 0; block < 120; ++block) {
            // Each latch mode 0, 1, 2 holds for ten blocks, and the message is sent in every
            // block, so setting the current mode again is exercised too. The mono flag flips every
            // seven blocks, out of step with the modes.
            latch->handleMessage(NoteLatchComponent::kModeMessage, messages[static_cast<size_t>(block / 10 % 3)].get());
            latch->handleMessage(NoteLatchComponent::kMonoMessage, (block / 7 % 2 == 0 ? off : on).get());
            // Blocks 24, 49, 74 and 99 release the latched notes. The message carries no values,
            // hence the null arguments.
            if (block % 25 == 24)
                latch->handleMessage(NoteLatchComponent::kReleaseNotesMessage, nullptr);
            // The latch is off for three blocks at a time, from 30, 70 and 110 until 33, 73 and
            // 113, while input goes on arriving.
            if (block % 40 == 30)
                latch->handleMessage(NoteLatchComponent::kEnabledMessage, off.get());
            if (block % 40 == 33)
                latch->handleMessage(NoteLatchComponent::kEnabledMessage, on.get());

            // A new mode comes every sixth block: 0 to 16 in blocks 0 to 96, then 0, 1 and 2 again
            // in blocks 102, 108 and 114.
            if (block % 6 == 0)
                arp->handleMessage(NoteSourceArpeggiatorComponent::kModeMessage,
                                   messages[static_cast<size_t>(block / 6 % 17)].get());
            // This lands between mode 8 (block 48) and mode 9 (block 54), so the arpeggiator runs
            // blocks 50 to 53 after being sent the unknown value.
            if (block == 50)
                arp->handleMessage(NoteSourceArpeggiatorComponent::kModeMessage, unknown.get());
            arp->handleMessage(NoteSourceArpeggiatorComponent::kOctavesMessage,
                               messages[static_cast<size_t>(block % 4)].get());
            if (block == 60) {
                arp->handleMessage(NoteSourceArpeggiatorComponent::kRateMessage, rate.get());
                arp->handleMessage(NoteSourceArpeggiatorComponent::kGateLengthMessage, gate.get());
                arp->handleMessage(NoteSourceArpeggiatorComponent::kShuffleMessage, on.get());
            }
            // The arpeggiator is off for blocks 40 to 42 and 85 to 87, times at which the latch is
            // on, so each stage is switched while the other works.
            if (block % 45 == 40)
                arp->handleMessage(NoteSourceArpeggiatorComponent::kEnabledMessage, off.get());
            if (block % 45 == 43)
                arp->handleMessage(NoteSourceArpeggiatorComponent::kEnabledMessage, on.get());

            feedBlock(input, block);
            // The transport stands still for blocks 0 to 29 and 60 to 89 and plays in 30 to 59 and
            // 90 to 119, which gives two starts and one stop. The position advances in either
            // state.
            time.playing = block / 30 % 2 == 1 ? 1 : 0;
            time.position = block * 256 * time.beatsPerSample;
            time.shuffleRate = 2.0;
            time.shuffleAmount = 0.5;
            // The transport goes to the arpeggiator before its callback runs for the same block.
            arp->setTransportInformation(time);
            engine::ProcessCallback::invoke(latch->processCallback(), &time);
            engine::ProcessCallback::invoke(arp->processCallback(), &time);
        }
    }
    EXPECT_GE(arp->mode(), 0);
    EXPECT_LT(arp->mode(), Arp::kModeCount) << "the unknown mode was kept out";
}

} // namespace
