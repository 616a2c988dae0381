// The note latch's node made from its model object on the node bench: its
// input fed per block, its output read through the proxy, its count read
// back from the helper's record by the user interface's side of the area.
#include "engine/nodes/notes/NoteLatchComponentNode.h"

#include "engine/model/core/midi/NoteLatchComponent.h"
#include "engine/model/core/midi/NoteSourceArpeggiatorComponent.h"
#include "engine/model/core/routing/ControlScriptNoteSource.h"
#include "engine/nodes/routing/NoteInputSourceNodes.h"

#include "engine/io/midi/MidiInputParser.h"

#include "engine/nodes/notes/tests/NoteStageTestSupport.h"

#include "zorva_core/NoteLatchMode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace note_stage_test;
using atom_bench::NodeBench;
using zrv::core::NoteLatchComponent;
using zrv::core::NoteLatchComponentNode;
using zrv::core::NoteLatchMode;

// C, E and G are pressed together as the chord; D lies outside it and serves as the new note that
// comes later.
constexpr int32_t kC = 60, kD = 62, kE = 64, kG = 67;

// A latch with its helper and a record for the count, enabled in `mode`.
struct Latch {
    // Helper, record, enabled flag and mode are all set on the model before attach() makes the
    // node, so the node has to take them over from the model. If the node is not of the expected
    // type it stays null and nothing is connected; block() needs a node.
    explicit Latch(NodeBench& bench_, NoteLatchMode* mode, bool withHelper = true)
        : bench(bench_), input(bench_), model(bench_.object<NoteLatchComponent>(core()->getNoteLatchComponentClass()))
    {
        // Without a helper the record stays -1, so slot() is meant only for latches built with
        // one.
        if (withHelper) {
            auto* helper = bench.helper(*model);
            record = bench.area().allocate(4);
            helper->applySharedMemoryId(record);
        }
        model->applyEnabled(true);
        model->applyMode(mode);
        node = dynamic_cast<NoteLatchComponentNode*>(&bench.attach(*model));
        if (node != nullptr)
            bench.connect(*node, 0, input.port());
    }
    // One block with these input events; what the output shows.
    std::vector<NoteEvent> block(std::initializer_list<NoteEvent> events, bool playing = false)
    {
        // The transport is stopped unless the caller says otherwise, so a default block after a
        // playing one is itself a transport stop.
        input.feed(events);
        bench.time().playing(playing);
        EXPECT_TRUE(bench.run(*node));
        return shown(*node);
    }
    int32_t slot() { return bench.area().load<int32_t>(record, 0); }

    NodeBench& bench;
    NoteInput input;
    base::core::SmartPtr<NoteLatchComponent> model;
    NoteLatchComponentNode* node = nullptr;
    int32_t record = -1;
};

// Follows one chord through its whole life: latched by three presses, kept after the releases,
// replaced by a later press, and the replacement let go by a transport stop.
TEST(NoteLatch, ChordLatchesTogetherAndANewChordReleasesTheOldAtItsTime)
{
    NodeBench bench;
    Latch latch(bench, NoteLatchMode::chord());
    ASSERT_NE(latch.node, nullptr);

    auto out = latch.block({on(0, kC), on(0, kE), on(0, kG)});
    EXPECT_EQ(ofType(out, NoteEvent::NOTE_ON), (std::vector<Note>{{0, kC}, {0, kE}, {0, kG}}));
    EXPECT_EQ(latch.node->latchedCount(), 3);
    EXPECT_EQ(latch.slot(), 3);

    // The note-offs are swallowed, yet they still matter: they end the active chord, and that
    // makes the next press start a new one instead of joining.
    out = latch.block({off(3, kC), off(3, kE), off(3, kG)});
    EXPECT_TRUE(out.empty()) << "released keys keep sounding";
    EXPECT_EQ(latch.node->latchedCount(), 3);
    EXPECT_FALSE(latch.node->isChordActive()) << "the root's note-off ends the chord";

    out = latch.block({on(10, kD)});
    // An event's time holds the frame above an 8-bit order byte, so frame 10 reads 10 << 8 = 2560.
    // The three releases share the time of the press that causes them, and the count goes from 3
    // to 1.
    EXPECT_EQ(ofType(out, NoteEvent::NOTE_OFF), (std::vector<Note>{{10 << 8, kC}, {10 << 8, kE}, {10 << 8, kG}}));
    EXPECT_EQ(ofType(out, NoteEvent::NOTE_ON), (std::vector<Note>{{10 << 8, kD}}));
    EXPECT_EQ(latch.slot(), 1);
    for (const NoteEvent& e : out)
        if (e.eventType == NoteEvent::NOTE_OFF) {
            // These note-offs are made by the latch, not copied from the input, hence marker 1 and
            // zeros elsewhere. The braces hand EXPECT_EQ a copy of the field and would not compile
            // if the conversion narrowed.
            EXPECT_EQ(int16_t{e.marker}, 1);
            EXPECT_EQ(float{e.value}, 0.0f);
            EXPECT_EQ(int32_t{e.noteId}, 0);
            EXPECT_EQ(uint64_t{e.midiMessage}, 0u);
        }

    // A transport that stops lets go of everything at frame 0.
    latch.block({}, true);
    // The playing block before this one is needed, as only the change from playing to stopped
    // releases. D survives the start and is let go at the stop.
    out = latch.block({}, false);
    EXPECT_EQ(ofType(out, NoteEvent::NOTE_OFF), (std::vector<Note>{{0, kD}}));
    EXPECT_EQ(latch.slot(), 0);
}

TEST(NoteLatch, ANoteOnWhileTheChordIsHeldJoinsIt)
{
    NodeBench bench;
    Latch latch(bench, NoteLatchMode::chord());
    // C gets no note-off, so its chord is still active when E arrives at frame 4, and the count
    // goes to 2 without a release.
    latch.block({on(0, kC)});
    auto out = latch.block({on(4, kE)});
    EXPECT_TRUE(ofType(out, NoteEvent::NOTE_OFF).empty());
    EXPECT_EQ(latch.node->latchedCount(), 2);
}

TEST(NoteLatch, VelocityModeLatchesAtTheThresholdAndReleasesBelowIt)
{
    NodeBench bench;
    Latch latch(bench, NoteLatchMode::velocity());
    // The threshold is on the 0 to 127 scale while events carry 0 to 1: a value of 1.0 counts as
    // 127 and latches.
    latch.model->applyVelocityThreshold(64);
    latch.block({on(0, kC, 1.0f)});
    latch.block({off(1, kC)});
    EXPECT_EQ(latch.node->latchedCount(), 1) << "note-offs are dropped";
    // A press below the threshold acts only as a release of its key; the note-on itself is not
    // passed on.
    auto out = latch.block({on(2, kC, 0.5f)}); // 63.5
    EXPECT_EQ(ofType(out, NoteEvent::NOTE_OFF), (std::vector<Note>{{2 << 8, kC}}));
    EXPECT_TRUE(ofType(out, NoteEvent::NOTE_ON).empty());
    EXPECT_EQ(latch.node->latchedCount(), 0);
    out = latch.block({on(3, kE, 64.0f / 127.0f)});
    EXPECT_EQ(latch.node->latchedCount(), 1) << "at the threshold latches";
}

TEST(NoteLatch, ToggleReleasesOnTheSecondPress)
{
    NodeBench bench;
    Latch latch(bench, NoteLatchMode::toggle());
    // The release at frame 1 does not unlatch the key. Only the second press does, and it comes
    // out as a note-off at its own time, here frame 5.
    latch.block({on(0, kC), off(1, kC)});
    EXPECT_EQ(latch.node->latchedCount(), 1);
    auto out = latch.block({on(5, kC)});
    EXPECT_EQ(ofType(out, NoteEvent::NOTE_OFF), (std::vector<Note>{{5 << 8, kC}}));
    EXPECT_EQ(latch.node->latchedCount(), 0);
    EXPECT_EQ(latch.slot(), 0);
}

TEST(NoteLatch, MonoKeepsOneNoteAndOtherEventsPass)
{
    NodeBench bench;
    Latch latch(bench, NoteLatchMode::toggle());
    latch.model->applyIsMono(true);
    NoteEvent pressure = inputEvent(3 << 8, NoteEvent::PRESSURE_EXPRESSION, kC, 0.5f);
    // In mono the press of E at frame 6 releases C at that same time, so the count stays 1. The
    // pressure event between them keeps its time and key.
    auto out = latch.block({on(0, kC), pressure, on(6, kE)});
    EXPECT_EQ(ofType(out, NoteEvent::NOTE_OFF), (std::vector<Note>{{6 << 8, kC}}));
    EXPECT_EQ(ofType(out, NoteEvent::PRESSURE_EXPRESSION), (std::vector<Note>{{3 << 8, kC}}));
    EXPECT_EQ(latch.node->latchedCount(), 1);
}

TEST(NoteLatch, HoldsAtMostThirtyTwoNotes)
{
    NodeBench bench;
    Latch latch(bench, NoteLatchMode::toggle());
    // Keys 40 to 79 are pressed one per block and never released. The first 32, keys 40 to 71,
    // fill the latch and the other eight find no room.
    for (int32_t k = 0; k < 40; ++k)
        latch.block({on(0, 40 + k)});
    EXPECT_EQ(latch.node->latchedCount(), NoteLatchComponentNode::kMaxNotes);
    EXPECT_EQ(latch.slot(), NoteLatchComponentNode::kMaxNotes);
    // Key 75 is one of those that found no room. Were it latched, this second press would toggle
    // it off and give a note-off.
    auto out = latch.block({on(0, 40 + 35)});
    EXPECT_TRUE(out.empty()) << "a note beyond the cap is dropped";
}

TEST(NoteLatch, ReleaseOnRequestAndOnDisableAtFrameZero)
{
    NodeBench bench;
    Latch latch(bench, NoteLatchMode::toggle());
    latch.block({on(0, kC), on(0, kE)});
    // The request waits for the next block, which needs no input events to carry it out.
    latch.model->requestReleaseNotes();
    auto out = latch.block({});
    EXPECT_EQ(ofType(out, NoteEvent::NOTE_OFF), (std::vector<Note>{{0, kC}, {0, kE}}));

    latch.block({on(0, kG)});
    // G is still latched here, so disabling cannot switch the proxy to the input yet: its note-off
    // would never reach the reader. The next block sends it first and then passes D on unlatched.
    latch.model->applyEnabled(false);
    EXPECT_TRUE(latch.node->showsOwnOutport()) << "notes to release keep the own outport";
    out = latch.block({on(7, kD)});
    EXPECT_EQ(ofType(out, NoteEvent::NOTE_OFF), (std::vector<Note>{{0, kG}}));
    EXPECT_EQ(ofType(out, NoteEvent::NOTE_ON), (std::vector<Note>{{7 << 8, kD}})) << "the input copied after them";
    EXPECT_EQ(latch.slot(), 0);

    latch.block({on(8, kD)});
    EXPECT_FALSE(latch.node->showsOwnOutport());
    EXPECT_EQ(latch.node->getOutport(0)->resolveBuffer(), latch.input.port().ownBuffer())
        << "idle, the proxy shows the input itself";
}

// The Latch fixture enables its model, so this test builds a bare one. Equal buffer addresses show
// that the reader sees the input's own buffer, and the empty own buffer that nothing was copied.
TEST(NoteLatch, ADisabledLatchPassesTheInputWithoutCopying)
{
    NodeBench bench;
    NoteInput input(bench);
    auto model = bench.object<NoteLatchComponent>(core()->getNoteLatchComponentClass());
    auto* node = dynamic_cast<NoteLatchComponentNode*>(&bench.attach(*model));
    ASSERT_NE(node, nullptr);
    bench.connect(*node, 0, input.port());
    input.feed({on(2, kC)});
    ASSERT_TRUE(bench.run(*node));
    EXPECT_EQ(node->getOutport(0)->resolveBuffer(), input.port().ownBuffer());
    EXPECT_EQ(node->ownNotes().getCount(), 0);
    EXPECT_EQ(node->latchedCount(), 0);
}

TEST(NoteLatch, WithoutAHelperTheNodeLatchesAndSkipsTheCount)
{
    NodeBench bench;
    Latch latch(bench, NoteLatchMode::toggle(), false);
    ASSERT_NE(latch.node, nullptr);
    EXPECT_EQ(latch.node->helperNode(), nullptr);
    latch.block({on(0, kC)});
    EXPECT_EQ(latch.node->latchedCount(), 1);
}

TEST(NoteLatch, AnUnknownModeDropsTheNoteEvents)
{
    NodeBench bench;
    Latch latch(bench, NoteLatchMode::toggle());
    // The number goes straight to the node as a message, bypassing the model's mode objects.
    // Unlike the arpeggiator, which keeps its previous mode, the latch then lets no note-on
    // through, while the timbre event still passes.
    latch.node->handleMessage(NoteLatchComponent::kModeMessage, engine::Arguments::makeInt(9).get());
    auto out = latch.block({on(0, kC), inputEvent(1 << 8, NoteEvent::TIMBRE_EXPRESSION, kC, 0.1f)});
    EXPECT_TRUE(ofType(out, NoteEvent::NOTE_ON).empty());
    EXPECT_EQ(out.size(), 1u) << "other events still pass";
}

} // namespace

namespace {

// The latch and the arpeggiator in a control script's chain, made from
// their model objects as the script's node makes them.
TEST(NoteStageChain, AScriptChainsTheLatchAndTheArpeggiator)
{
    NodeBench bench;
    auto script = bench.object<zrv::core::ControlScriptNoteSource>(core()->getControlScriptNoteSourceClass());
    constexpr int32_t kRing = 9;
    script->setControlSurfaceNoteInputIdRaw(kRing);
    auto latch = bench.object<NoteLatchComponent>(core()->getNoteLatchComponentClass());
    latch->applyEnabled(true);
    latch->applyMode(NoteLatchMode::toggle());
    auto arp =
        bench.object<zrv::core::NoteSourceArpeggiatorComponent>(core()->getNoteSourceArpeggiatorComponentClass());
    // Both stages are handed to the script before attach(), which makes their nodes along with its
    // own; getNode() on each is read only afterwards.
    script->setNoteLatchRaw(latch.get());
    script->setArpeggiatorRaw(arp.get());
    auto* node = dynamic_cast<zrv::core::ControlScriptNoteSourceNode*>(&bench.attach(*script));
    ASSERT_NE(node, nullptr);
    auto* latchNode = dynamic_cast<NoteLatchComponentNode*>(latch->getNode());
    ASSERT_NE(latchNode, nullptr);
    // The latch comes first in the chain: it reads the script's own outport, and the arpeggiator's
    // output below shows what the latch let through.
    EXPECT_EQ(latchNode->input(), &node->ownOutport());
    MidiSystem::NoteInputRing* ring = MidiSystem::getNoteInputRing(kRing);
    ASSERT_NE(ring, nullptr);
    // A packed MIDI message: status in the low byte, then key, then velocity. Note-on for key 60
    // with velocity 100 gives 0x643C90.
    ring->push({0, 0x90u | (static_cast<uint32_t>(kC) << 8) | (100u << 16)});
    // Only the script's node is run, so the latch and the arpeggiator must be processed from
    // within it.
    node->processBlock(&bench.time().build());
    EXPECT_EQ(latchNode->latchedCount(), 1);
    EXPECT_EQ(ofType(shown(*arp->getNode()), NoteEvent::NOTE_ON), (std::vector<Note>{{0, kC}}))
        << "the disabled arpeggiator passes the latch's output";
    latch->applyEnabled(false);
}

} // namespace
