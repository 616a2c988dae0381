// The MIDI parameter container's node made from its model object on the
// node bench, its children the nodes of MIDI parameter atoms (controllers
// sent through a fake automation chain) and, where an event must be made at
// a time of the test's choosing, a timed child of the test's own. The test
// stands for the track node: it feeds the note input and calls processBlock.
#include "engine/nodes/tracks/MidiParameterContainerNode.h"

#include "engine/nodes/tracks/tests/TrackNodesTestSupport.h"

#include "engine/model/core/MidiParameterAtom.h"
#include "engine/model/core/track/MidiParameterContainer.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/EventStorageReserve.h"
#include "engine/processors/ProcessorReports.h"

#include "testing/atoms/NodeBench.h"

#include "base/core/text/String.h"

#include "zorva_core/MidiParameterType.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace track_nodes_test;
using atom_bench::NodeBench;
using engine::NoteEvent;
using zrv::core::MidiParameterAtom;
using zrv::core::MidiParameterAtomNode;
using zrv::core::MidiParameterContainer;
using zrv::core::MidiParameterContainerNode;

zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

struct Container {
    explicit Container(NodeBench& b)
        : bench(b), model(bench.object<MidiParameterContainer>(core()->getMidiParameterContainerClass()))
    {
        node = dynamic_cast<MidiParameterContainerNode*>(&bench.attach(*model));
        if (node != nullptr)
            node->connectInport(0, &input);
    }
    // A controller parameter inserted at index; its node sends on a value change.
    MidiParameterAtomNode* add(int32_t channel, int32_t number, uint64_t index, bool keep = true)
    {
        auto atom = bench.object<MidiParameterAtom>(core()->getMidiParameterAtomClass());
        atom->setMidiValueTypeRaw(zrv::core::MidiParameterType::channel_controller());
        atom->setMidiChannelRaw(channel);
        atom->setTypeParameterRaw(number);
        model->insertParameter(atom.get(), index);
        auto* parameter = dynamic_cast<MidiParameterAtomNode*>(atom->getNode());
        EXPECT_NE(parameter, nullptr);
        if (parameter != nullptr)
            parameter->attachAutomationChain(&chain);
        if (keep)
            atoms.push_back(atom);
        return parameter;
    }
    TimedChild& timed() { return addTimedChild(*node); }
    void feed(std::initializer_list<NoteEvent> events)
    {
        auto& notes = *static_cast<engine::EventBuffer<NoteEvent>*>(input.buffer());
        notes.clear();
        for (const NoteEvent& e : events)
            notes.push(e);
    }
    // One block of frames (0: the bench's), the output read back.
    std::vector<NoteEvent> block(int32_t frames = 0)
    {
        bench.manager().applyPending();
        engine::BlockTimeInfo& time = bench.time().frames(frames > 0 ? frames : bench.blockSize()).build();
        node->processBlock(&time);
        std::vector<NoteEvent> out;
        for (uint16_t i = 0; i < node->output().getCount(); ++i)
            out.push_back(*node->output().eventAt(i));
        return out;
    }

    NodeBench& bench;
    Chain chain;
    engine::EventOutport input{12, 64};
    base::core::SmartPtr<MidiParameterContainer> model;
    std::vector<base::core::SmartPtr<MidiParameterAtom>> atoms;
    MidiParameterContainerNode* node = nullptr;
};

NoteEvent note(int32_t time, int32_t key)
{
    NoteEvent e(time, 0, key, NoteEvent::NOTE_ON, 0.5f, 0);
    e.marker = 0; // tells passed notes from the node's own events
    return e;
}

struct Seen {
    int32_t time;
    int32_t type;
    uint64_t word; // the MIDI word, or the key of a note
    bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Seen& s)
{
    return os << "{" << (s.time >> 8) << ":" << (s.time & 255) << ", type " << s.type << ", " << std::hex << s.word
              << std::dec << "}";
}
std::vector<Seen> seen(const std::vector<NoteEvent>& events)
{
    std::vector<Seen> out;
    for (const NoteEvent& e : events)
        out.push_back({e.time, e.eventType,
                       e.eventType == NoteEvent::WRAPPED_MIDI_EVENT ? e.midiMessage : static_cast<uint64_t>(e.key)});
    return out;
}
constexpr int32_t kMidi = NoteEvent::WRAPPED_MIDI_EVENT;
constexpr int32_t kOn = NoteEvent::NOTE_ON;

TEST(MidiParameterContainerNode, WithoutDelayParameterEventsLeaveInTheirBlockAfterTheInputNotes)
{
    NodeBench bench;
    Container c(bench);
    ASSERT_NE(c.node, nullptr);
    EXPECT_TRUE(c.node->processCallback().isEmpty()) << "the track calls it; it has no callback";
    EXPECT_NE(c.node->getOutport(0), nullptr);
    EXPECT_EQ(c.node->getOutport(1), nullptr);
    MidiParameterAtomNode* volume = c.add(2, 7, 0);
    MidiParameterAtomNode* pan = c.add(2, 10, 1);
    ASSERT_NE(pan, nullptr);

    volume->setNormalizedValue(1.0, nullptr);
    pan->setNormalizedValue(0.5, nullptr);
    c.feed({note(0, 60), note(100 << 8, 62)});
    const std::vector<NoteEvent> out = c.block();
    EXPECT_EQ(
        seen(out),
        (std::vector<Seen>{
            {0, kOn, 60}, {0, kMidi, controller(2, 7, 127)}, {0, kMidi, controller(2, 10, 63)}, {100 << 8, kOn, 62}}));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(+out[1].channel, 2);
    EXPECT_EQ(+out[1].key, 0);
    EXPECT_EQ(+out[1].value, 0.0f);
    EXPECT_EQ(+out[1].marker, 1);

    c.feed({});
    EXPECT_TRUE(c.block().empty()) << "no change, no message, no input";
}

TEST(MidiParameterContainerNode, ASourceOfAnotherRecordTypeCountsAsNone)
{
    NodeBench bench;
    Container c(bench);
    ASSERT_NE(c.node, nullptr);
    MidiParameterAtomNode* volume = c.add(2, 7, 0);
    ASSERT_NE(volume, nullptr);
    engine::EventOutport clips(22, 8); // clip commands
    auto& commands = *static_cast<engine::EventBuffer<engine::ClipEvent>*>(clips.buffer());
    commands.push(engine::ClipEvent{});
    c.node->connectInport(0, &clips);
    volume->setNormalizedValue(1.0, nullptr);
    EXPECT_EQ(seen(c.block()), (std::vector<Seen>{{0, kMidi, controller(2, 7, 127)}}))
        << "the parameters' own events only";
    c.node->connectInport(0, &c.input);
}

// Delay 300 over blocks of 256 frames: sample 10 of block k is sample 54 of
// block k + 1; the fraction of a sample is dropped; a pitch-bend message
// and a system message take their channels as the player's do.
TEST(MidiParameterContainerNode, TheDelayCountsAcrossBlocks)
{
    NodeBench bench;
    Container c(bench);
    TimedChild& child = c.timed();
    c.node->setDelay(300);
    child.add(10 << 8, controller(0, 1, 5));
    EXPECT_TRUE(c.block().empty()) << "block k";
    EXPECT_EQ(c.node->getWaitingCount(), 1);
    EXPECT_EQ(seen(c.block()), (std::vector<Seen>{{54 << 8, kMidi, controller(0, 1, 5)}})) << "block k + 1";
    EXPECT_EQ(c.node->getWaitingCount(), 0);

    c.node->setDelay(0);
    child.add(25728, 0x4000E3u); // 100.5 samples
    child.add(7 << 8, 0xF8u);
    const std::vector<NoteEvent> out = c.block();
    EXPECT_EQ(seen(out), (std::vector<Seen>{{7 << 8, kMidi, 0xF8u}, {25600, kMidi, 0x4000E3u}}));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(+out[0].channel, 0) << "a system message";
    EXPECT_EQ(+out[1].channel, 3);
}

// A change of the delay counts from the next block; events that waited
// longer than a lowered delay leave at the block start.
TEST(MidiParameterContainerNode, ADelayChangeKeepsTheWaitingEvents)
{
    NodeBench bench;
    Container c(bench);
    TimedChild& child = c.timed();
    c.node->setDelay(1000);
    child.add(0, controller(0, 1, 1));
    child.add(200 << 8, controller(0, 1, 2));
    EXPECT_TRUE(c.block().empty());
    c.node->setDelay(100);
    // Waiting: -256 and -56; 0 at -156 < 156, the other at 44.
    EXPECT_EQ(seen(c.block()),
              (std::vector<Seen>{{0, kMidi, controller(0, 1, 1)}, {44 << 8, kMidi, controller(0, 1, 2)}}));
}

TEST(MidiParameterContainerNode, TheCallbackListFollowsTheChildren)
{
    NodeBench bench;
    Container c(bench);
    c.feed({note(5 << 8, 40)});
    EXPECT_EQ(seen(c.block()), (std::vector<Seen>{{5 << 8, kOn, 40}})) << "no parameters: the input passes";
    EXPECT_FALSE(c.node->isCallbackListDirty());

    MidiParameterAtomNode* a = c.add(0, 20, 0);
    EXPECT_TRUE(c.node->isCallbackListDirty()) << "adding a child";
    MidiParameterAtomNode* b = c.add(0, 21, 1);
    MidiParameterAtomNode* first = c.add(0, 19, 0); // before the others
    ASSERT_EQ(c.node->getChildCount(), 3u);
    c.feed({});
    a->setNormalizedValue(0.0, nullptr);
    b->setNormalizedValue(0.0, nullptr);
    first->setNormalizedValue(0.0, nullptr);
    EXPECT_EQ(seen(c.block()), (std::vector<Seen>{{0, kMidi, controller(0, 19, 0)},
                                                  {0, kMidi, controller(0, 20, 0)},
                                                  {0, kMidi, controller(0, 21, 0)}}))
        << "in container order";
    // Unchanged values: each child goes idle, and is left out from then on.
    EXPECT_TRUE(c.block().empty());
    EXPECT_TRUE(c.block().empty());
    EXPECT_EQ(c.node->callbacks().size(), 0u);

    // A child disabled while it has a change is skipped from the next rebuild.
    a->setNormalizedValue(1.0, nullptr);
    b->setNormalizedValue(1.0, nullptr);
    EXPECT_TRUE(c.node->isCallbackListDirty());
    b->setDisabled(true);
    b->refreshAndNotifyParent();
    EXPECT_EQ(seen(c.block()), (std::vector<Seen>{{0, kMidi, controller(0, 20, 127)}}));

    // A removed parameter's callback is gone before the next block, also
    // when the removal deletes its atom and node. Every parameter changes
    // every block here, so none goes idle and only the edits mark the list.
    b->setDisabled(false);
    b->refreshAndNotifyParent();
    const auto change = [&](std::initializer_list<MidiParameterAtomNode*> nodes, double x) {
        for (MidiParameterAtomNode* n : nodes)
            n->setNormalizedValue(x, nullptr);
    };
    change({first, a, b}, 0.5);
    EXPECT_EQ(c.block().size(), 3u);
    EXPECT_FALSE(c.node->isCallbackListDirty());
    change({first, a, b}, 0.25);
    c.model->removeParameter(c.model->getParameter(0), 0, false);
    EXPECT_EQ(c.node->getChildCount(), 2u);
    EXPECT_EQ(first->getParent(), nullptr);
    EXPECT_EQ(seen(c.block()),
              (std::vector<Seen>{{0, kMidi, controller(0, 20, 31)}, {0, kMidi, controller(0, 21, 31)}}));
    EXPECT_EQ(c.node->callbacks().size(), 2u) << "the removed parameter does not run";

    MidiParameterAtomNode* gone = c.add(0, 30, 2, false); // only the list holds it
    change({a, b, gone}, 1.0);
    EXPECT_EQ(c.block().size(), 3u);
    EXPECT_FALSE(c.node->isCallbackListDirty());
    change({a, b, gone}, 0.0);
    c.model->removeParameter(c.model->getParameter(2), 2, true);
    bench.manager().drainOnModelThread();
    EXPECT_EQ(c.node->getChildCount(), 2u);
    EXPECT_EQ(seen(c.block()), (std::vector<Seen>{{0, kMidi, controller(0, 20, 0)}, {0, kMidi, controller(0, 21, 0)}}))
        << "the deleted node is not called";
    EXPECT_EQ(c.node->callbacks().size(), 2u);

    c.model->removeAllParameters();
    EXPECT_EQ(c.node->getChildCount(), 0u);
    c.feed({note(9 << 8, 41)});
    EXPECT_EQ(seen(c.block()), (std::vector<Seen>{{9 << 8, kOn, 41}}));
    EXPECT_EQ(c.node->callbacks().size(), 0u);
}

// More parameters than the callback room the node was built with: the
// model class sends more room, and every parameter runs.
TEST(MidiParameterContainerNode, TheCallbackRoomGrowsWithTheParameters)
{
    NodeBench bench;
    Container c(bench);
    EXPECT_EQ(c.node->callbacks().capacity(), 0u);
    std::vector<MidiParameterAtomNode*> parameters;
    for (int32_t i = 0; i < 40; ++i)
        parameters.push_back(c.add(i % 16, i, static_cast<uint64_t>(i)));
    EXPECT_GE(c.node->callbacks().capacity(), 40u);
    for (MidiParameterAtomNode* p : parameters)
        p->setNormalizedValue(1.0, nullptr);
    EXPECT_EQ(c.block().size(), 40u);
    EXPECT_EQ(c.node->callbacks().getOverflowCount(), 0u);
}

// A container built over parameters that the list holds already makes
// their nodes its children, in order, with room for their callbacks.
TEST(MidiParameterContainerNode, AContainerBuiltOverItsListTakesItsParameters)
{
    NodeBench bench;
    auto model = bench.object<MidiParameterContainer>(core()->getMidiParameterContainerClass());
    std::vector<base::core::SmartPtr<MidiParameterAtom>> atoms;
    for (int32_t i = 0; i < 3; ++i) {
        atoms.push_back(bench.object<MidiParameterAtom>(core()->getMidiParameterAtomClass()));
        model->insertParameter(atoms.back().get(), static_cast<uint64_t>(i));
    }
    auto* node = dynamic_cast<MidiParameterContainerNode*>(&bench.attach(*model));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->getChildCount(), 3u);
    EXPECT_EQ(node->getChildContainer(0)->at(1), atoms[1]->getNode());
    EXPECT_EQ(atoms[1]->getNode()->getParent(), node);
    EXPECT_GE(node->callbacks().capacity(), 3u);
    EXPECT_EQ(node->getChildContainer(1), nullptr);
}

// 20,000 events waiting behind a long delay: the ring keeps 16,383 and
// delivers them in order once due; the rest are dropped and counted, none
// overwritten.
TEST(MidiParameterContainerNode, AFullDelayLineDropsTheNewEvents)
{
    NodeBench bench;
    Container c(bench);
    TimedChild& child = c.timed();
    c.node->setDelay(10'000'000);
    constexpr int32_t kEvents = 20'000;
    constexpr int32_t kPerBlock = 2'000;
    const uint64_t dropsBefore = engine::EventBufferBase::droppedEventCount();
    (void)engine::processorReports().drain([](const base::core::String&) {});
    for (int32_t sent = 0; sent < kEvents;) {
        for (int32_t i = 0; i < kPerBlock; ++i, ++sent)
            child.add(0, controller(0, sent & 0x7F, (sent >> 7) & 0x7F));
        EXPECT_TRUE(c.block().empty());
        engine::EventStorageReserve::shared().refill();
    }
    EXPECT_EQ(c.node->getWaitingCount(), engine::NoteEventDelayLine::kEntries - 1);
    EXPECT_EQ(c.node->getDroppedCount(), static_cast<uint64_t>(kEvents - (engine::NoteEventDelayLine::kEntries - 1)));
    std::vector<std::string> reports;
    (void)engine::processorReports().drain(
        [&](const base::core::String& line) { reports.push_back(line.toStdString()); });
    // Blocks 9 and 10 dropped: one line each, with that block's count.
    EXPECT_EQ(reports,
              (std::vector<std::string>{"MIDI parameter container: delay line full, parameter events dropped: 1617",
                                        "MIDI parameter container: delay line full, parameter events dropped: 2000"}));

    c.node->setDelay(0);
    const std::vector<NoteEvent> out = c.block();
    ASSERT_EQ(out.size(), static_cast<size_t>(engine::NoteEventDelayLine::kEntries - 1));
    for (int32_t i = 0; i < static_cast<int32_t>(out.size()); ++i) {
        ASSERT_EQ(+out[static_cast<size_t>(i)].midiMessage, controller(0, i & 0x7F, (i >> 7) & 0x7F)) << i;
        ASSERT_EQ(+out[static_cast<size_t>(i)].time, 0) << "waited past its time: the block start";
    }
    EXPECT_EQ(engine::EventBufferBase::droppedEventCount(), dropsBefore) << "no buffer dropped any";
    EXPECT_EQ(c.node->getWaitingCount(), 0);
}

} // namespace
