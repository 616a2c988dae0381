// The drum pads made from their model objects on the node bench
// (SelectorRig.h): the key split to the first pad of a key, chokes at the
// choking note's time, pads run only while they have work, preview notes
// reaching pads and the note observer, the choke table through the model
// (cleared, keys outside 0-127), pads on keys outside 0-127 and more pads
// than 128.
#include "engine/nodes/devices/tests/SelectorRig.h"

#include "engine/nodes/analysis/ObserverNodes.h"
#include "engine/nodes/tracks/PreviewNotePlayerNode.h"

#include "engine/model/core/track/PreviewNotePlayer.h"

#include "engine/model/core/devices/ComponentSettings.h"
#include "engine/model/core/devices/DeviceContents.h"
#include "engine/model/core/devices/NoteSourceAtom.h"
#include "engine/nodes/devices/RootGenericModuleNode.h"

#include "testing/atoms/AtomModel.h"

#include "zorva_core/ComponentSettingsClass.h"
#include "zorva_core/DeviceContentsClass.h"
#include "zorva_core/InportConnection.h"
#include "zorva_core/InportConnectionClass.h"
#include "zorva_core/NoteObserverAtom.h"
#include "zorva_core/NotePortClass.h"
#include "zorva_core/NoteSourceAtomClass.h"

#include "base/core/threads/SmallObjectPool.h"

#include "testing/shared_memory/SharedMemoryArea.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace device_chain_test;
using atom_bench::NodeBench;

class DrumPadsNodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base::core::initPoolAllocator();
        engine::setCurrentEngineBlockSize(256);
    }
};

std::vector<Note> dedicatedOf(const Nested& pad) { return notesAt(pad.node()->dedicatedNotes()); }

// A note-on for key 36 reaches only the first pad on 36; with a choke
// 42 -> 46 a note-on of 42 gives the pad on 46 a choke event at the same
// time, waking it although it was idle.
TEST_F(DrumPadsNodeTest, NotesGoToTheFirstPadOfTheirKeyAndChokesWakeTheChokedPad)
{
    NodeBench bench;
    TailDevice d36(bench, 1);
    TailDevice other36(bench, 1);
    TailDevice d42(bench, 1);
    TailDevice d46(bench, 1);
    Nested first(bench, true);
    Nested second(bench, true);
    Nested hat(bench, true);
    Nested open(bench, true);
    Pads pads(bench);
    pads.add(first, 36);
    pads.add(second, 36);
    pads.add(hat, 42);
    pads.add(open, 46);
    pads.choke(bench, 42, 46);
    zrv::core::DrumPadsNode& node = pads.attach(bench);
    addTo(first, d36);
    addTo(second, other36);
    addTo(hat, d42);
    addTo(open, d46);
    engine::AudioOutport& in = bench.audio(2);
    engine::EventOutport& notes = bench.events(12);
    node.connectInport(0, &in);
    node.connectInport(1, &notes);
    ASSERT_NE(node.chokeTable(), nullptr);
    EXPECT_EQ(node.chokeTable()->size(), 1u);
    // Every pad idles first.
    for (int block = 0; block < 4; ++block)
        ASSERT_TRUE(bench.run(node));
    EXPECT_EQ(node.playingPadCount(), 0u);
    const int32_t openRuns = d46.contents->runs;

    pushNote(notes, 7 << 8, NoteEvent::NOTE_ON, 36, 0.5f);
    pushNote(notes, 9 << 8, NoteEvent::NOTE_ON, 42, 0.5f);
    ASSERT_TRUE(bench.run(node));
    ASSERT_EQ(d36.contents->heard.size(), 1u);
    EXPECT_EQ(d36.contents->heard[0].key, 36);
    EXPECT_TRUE(other36.contents->heard.empty()) << "only the first pad of the key";
    ASSERT_EQ(d46.contents->heard.size(), 1u);
    EXPECT_EQ(d46.contents->heard[0].eventType, NoteEvent::CHOKE);
    EXPECT_EQ(d46.contents->heard[0].key, 46);
    EXPECT_EQ(d46.contents->heard[0].time, 9 << 8) << "at the choking note's time";
    EXPECT_EQ(d46.contents->heard[0].value, 0.0f);
    EXPECT_GT(d46.contents->runs, openRuns) << "the choked pad woke";
    EXPECT_TRUE(open.node()->running);
    EXPECT_FALSE(second.node()->running);

    // The notes end; a finished pad is not run until it receives a note
    // again.
    clearNotes(notes);
    pushNote(notes, 0, NoteEvent::NOTE_OFF, 36, 0.0f);
    pushNote(notes, 0, NoteEvent::NOTE_OFF, 42, 0.0f);
    ASSERT_TRUE(bench.run(node));
    clearNotes(notes);
    for (int block = 0; block < 4; ++block)
        ASSERT_TRUE(bench.run(node));
    EXPECT_EQ(node.playingPadCount(), 0u);
    const int32_t runs = d36.contents->runs;
    ASSERT_TRUE(bench.run(node));
    EXPECT_EQ(d36.contents->runs, runs);
    pushNote(notes, 0, NoteEvent::NOTE_ON, 36, 0.5f);
    ASSERT_TRUE(bench.run(node));
    EXPECT_GT(d36.contents->runs, runs);
    EXPECT_EQ(node.playingPadCount(), 1u);
}

// Clearing the chokes stops the choking (an empty table reaches the node);
// a choke 42 -> 300 is left out rather than cut to 44; a pad on key 200 is
// never played and indexes nothing.
TEST_F(DrumPadsNodeTest, ClearedChokesAndKeysOutsideTheNotesChokeAndPlayNothing)
{
    NodeBench bench;
    Nested hat(bench, true);
    Nested p44(bench, true);
    Nested p46(bench, true);
    Nested high(bench, true);
    Pads pads(bench);
    pads.add(hat, 42);
    pads.add(p44, 44);
    pads.add(p46, 46);
    pads.add(high, 200);
    zrv::core::DrumPadsNode& node = pads.attach(bench);
    engine::EventOutport& notes = bench.events(12);
    node.connectInport(1, &notes);
    pads.choke(bench, 42, 46);
    pads.choke(bench, 42, 300);
    ASSERT_EQ(node.chokeTable()->size(), 1u) << "the choke of key 300 is left out";
    pushNote(notes, 0, NoteEvent::NOTE_ON, 42, 0.5f);
    ASSERT_TRUE(bench.run(node));
    EXPECT_EQ(dedicatedOf(p46).size(), 1u);
    EXPECT_TRUE(dedicatedOf(p44).empty()) << "300 is not 44";
    EXPECT_TRUE(dedicatedOf(high).empty());

    pads.model->removeAllChokes();
    ASSERT_NE(node.chokeTable(), nullptr);
    EXPECT_TRUE(node.chokeTable()->empty()) << "clearing sends an empty table";
    ASSERT_TRUE(bench.run(node));
    EXPECT_TRUE(dedicatedOf(p46).empty()) << "no choke any more";
    ASSERT_EQ(dedicatedOf(hat).size(), 1u);
    for (int block = 0; block < 3; ++block)
        ASSERT_TRUE(bench.run(node));
    EXPECT_FALSE(high.node()->running) << "the pad on 200 never plays";

    // The table a message replaces travels back in its pack.
    const zrv::core::ChokeTable* before = node.chokeTable();
    zrv::core::DrumPadsNode::ChokeTableArguments pack(
        std::make_unique<zrv::core::ChokeTable>(zrv::core::ChokeTable{{1, 2}}));
    node.handleMessage(zrv::core::drum_pads_messages::kChokeTableMessage, &pack);
    EXPECT_EQ(pack.table.get(), before);
    EXPECT_EQ(node.chokeTable()->size(), 1u);
}

// 200 pads: pads 0-127 on channel 0 keys 0-127, pads 128-199 on channel 1
// keys 0-71; a note reaches exactly the pad of its key and channel.
TEST_F(DrumPadsNodeTest, TwoHundredPadsRouteTheirNotes)
{
    constexpr int32_t kPads = 200;
    NodeBench bench;
    std::vector<std::unique_ptr<Nested>> nested;
    for (int32_t i = 0; i < kPads; ++i)
        nested.push_back(std::make_unique<Nested>(bench, true, i < 128 ? 0 : 1, -1));
    Pads pads(bench);
    for (int32_t i = 0; i < kPads; ++i)
        pads.add(*nested[static_cast<size_t>(i)], i < 128 ? i : i - 128);
    zrv::core::DrumPadsNode& node = pads.attach(bench);
    engine::EventOutport& notes = bench.events(12);
    node.connectInport(1, &notes);
    pushOn(notes, 1, 5);
    pushOn(notes, 0, 127);
    pushOn(notes, 1, 71);
    ASSERT_TRUE(bench.run(node));
    for (int32_t i = 0; i < kPads; ++i) {
        const bool expected = i == 133 || i == 127 || i == 199;
        ASSERT_EQ(dedicatedOf(*nested[static_cast<size_t>(i)]).size(), expected ? 1u : 0u) << "pad " << i;
    }
}

// The preview note player's notes reach the pads and the note observer as
// played notes do.
TEST_F(DrumPadsNodeTest, PreviewNotesReachThePadsAndTheObserver)
{
    NodeBench bench;
    Nested kick(bench, true);
    Device device(bench, true, true);
    auto preview = bench.object<zrv::core::PreviewNotePlayer>(core()->getPreviewNotePlayerClass());
    auto observer = bench.object<zrv::core::NoteObserverAtom>(core()->getNoteObserverAtomClass());
    auto* helper = bench.helper(*observer);
    helper->applySharedMemoryId(bench.area().allocate(standin_shm::layout::noteBytes));
    Pads pads(bench);
    pads.model->setPreviewNotePlayerRaw(preview.get());
    pads.model->setNoteObserverRaw(observer.get());
    pads.add(kick, 36);
    zrv::core::DrumPadsNode& node = pads.attach(bench);
    kick.add(device);
    ASSERT_NE(node.previewPlayer(), nullptr);
    auto* observed = dynamic_cast<zrv::core::NoteObserverAtomNode*>(node.noteObserver());
    ASSERT_NE(observed, nullptr);

    engine::ArgumentsPtr on = engine::Arguments::makeInt(0);
    on->addInt(36);
    on->addFloat(0.75f);
    node.previewPlayer()->handleMessage(zrv::core::PreviewNotePlayer::kStartPlayingNote, on.get());
    ASSERT_TRUE(bench.run(node));
    ASSERT_EQ(device.contents->heard.size(), 1u);
    EXPECT_EQ(device.contents->heard[0].key, 36);
    EXPECT_EQ(device.contents->heard[0].eventType, NoteEvent::NOTE_ON);
    EXPECT_TRUE(observed->isHeld(36));
}

// Inside a device's graph the pads take their notes from what their
// settings connect: the module wires the container's inports (0 audio, 1
// notes) like any component's.
TEST_F(DrumPadsNodeTest, InADevicesGraphThePadsHearTheNotesTheirSettingsConnect)
{
    NodeBench bench;
    TailDevice d60(bench, 1);
    Nested pad(bench, true);
    Pads pads(bench);
    pads.add(pad, 60);
    auto contents = bench.object<zrv::core::DeviceContents>(core()->getDeviceContentsClass());
    auto source = bench.object<zrv::core::NoteSourceAtom>(core()->getNoteSourceAtomClass());
    atom_bench::addOutPort(*source, core()->getNotePortClass());
    auto settings = bench.object<zrv::core::ComponentSettings>(core()->getComponentSettingsClass());
    auto audio = bench.object<zrv::core::InportConnection>(core()->getInportConnectionClass());
    auto notes = bench.object<zrv::core::InportConnection>(core()->getInportConnectionClass());
    notes->setProcessableSourceComponentRaw(source.get());
    settings->insertInportConnection(audio.get(), 0);
    settings->insertInportConnection(notes.get(), 1);
    pads.model->setSettings(settings.get());
    contents->insertChildComponent(source.get(), 0);
    contents->insertChildComponent(pads.model.get(), 1);
    contents->insertComponentToExecute(source.get(), 0);
    contents->insertComponentToExecute(pads.model.get(), 1);
    auto& module = dynamic_cast<zrv::core::RootGenericModuleNode&>(bench.attach(*contents));
    auto& node = dynamic_cast<zrv::core::DrumPadsNode&>(*pads.model->getNode());
    addTo(pad, d60);
    EXPECT_EQ(node.getNodeInportCount(), 2u);
    EXPECT_EQ(node.getNodeInportType(0), 1u);
    EXPECT_EQ(node.getNodeInportType(1), 12u);
    EXPECT_EQ(node.getNodeInportType(2), engine::kNoPortType);
    ASSERT_TRUE(bench.run(module));
    EXPECT_EQ(node.playingPadCount(), 0u);

    auto& from = static_cast<engine::EventOutport&>(*source->getNode()->getOutport(0));
    pushNote(from, 3 << 8, NoteEvent::NOTE_ON, 60, 0.75f);
    ASSERT_TRUE(bench.run(module));
    ASSERT_EQ(d60.contents->heard.size(), 1u);
    EXPECT_EQ(d60.contents->heard[0].key, 60);
    EXPECT_EQ(d60.contents->heard[0].time, 3 << 8);
    EXPECT_EQ(node.playingPadCount(), 1u);
    contents->removeAllComponentsToExecute();
    contents->removeAllChildComponents();
}

} // namespace
