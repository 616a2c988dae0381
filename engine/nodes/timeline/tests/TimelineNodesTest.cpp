// The timeline nodes and the launcher slot nodes made from their model
// objects on the node bench (immediate apply: a model edit reaches the node
// before the call returns), with recording listeners.
#include "TimelineFixture.h"

#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"
#include "engine/model/core/events/InstrumentNoteClipEvent.h"
#include "engine/model/core/events/LoopRegion.h"
#include "engine/model/core/events/OnsetEvent.h"
#include "engine/model/core/timeline/ArrangementCueMarkerTimeline.h"
#include "engine/model/core/timeline/NoteClipEventTimeline.h"
#include "engine/model/core/timeline/OnsetEventTimeline.h"
#include "engine/model/core/timeline/TrackTimeline.h"
#include "engine/model/core/track/MatrixSlot.h"
#include "engine/model/core/track/MatrixTrackSlots.h"
#include "engine/nodes/analysis/AnalysisNodes.h"
#include "engine/nodes/timeline/MatrixSlotNodes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace timeline_test;
using atom_bench::NodeBench;
using base::core::SmartPtr;
using zrv::core::EventTimelineNode;

// An onset timeline holding `count` onsets, its node attached.
struct Onsets {
    // Events go into the model before the node is attached, so the node is built with its row
    // already filled and no listener sees these insertions.
    Onsets(NodeBench& bench, int count)
        : timeline(bench.object<zrv::core::OnsetEventTimeline>(core()->getOnsetEventTimelineClass()))
    {
        for (int i = 0; i < count; ++i) {
            events.push_back(bench.object<zrv::core::OnsetEvent>(core()->getOnsetEventClass()));
            timeline->insertEvent(events.back().get(), static_cast<uint64_t>(i));
        }
        // The cast gives null when the attached node is of another kind, which is why the tests
        // assert node before they use it.
        node = dynamic_cast<EventTimelineNode*>(&bench.attach(*timeline));
    }
    // Copies the child pointers of row 0 in order. The copy stays as it was when the timeline is
    // edited later, so a test can compare before and after. Needs a non-null node.
    std::vector<engine::EngineNode*> row() const
    {
        std::vector<engine::EngineNode*> nodes;
        for (uint32_t i = 0; i < node->getRowSize(0); ++i)
            nodes.push_back(node->getChild(0, i));
        return nodes;
    }

    SmartPtr<zrv::core::OnsetEventTimeline> timeline;
    // A reference to each event is kept here, so a test can name the event it removes or edits,
    // and the model object outlives its removal from the timeline.
    std::vector<SmartPtr<zrv::core::OnsetEvent>> events;
    EventTimelineNode* node = nullptr;
};

TEST(EventTimelineNodes, RemovingTheFirstOfThreeEventsTellsEachListenerOnce)
{
    NodeBench bench;
    RecordingListener a, b; // outlive the timeline
    Onsets onsets(bench, 3);
    ASSERT_NE(onsets.node, nullptr);
    ASSERT_EQ(onsets.row().size(), 3u);
    // Taken before the removal: afterwards index 0 names the second onset's node.
    engine::EngineNode* first = onsets.row()[0];
    ASSERT_TRUE(onsets.node->addListener(&a));
    ASSERT_TRUE(onsets.node->addListener(&b));

    onsets.timeline->removeEvent(onsets.events[0].get(), 0, false);
    EXPECT_EQ(onsets.row().size(), 2u);
    for (const RecordingListener* listener : {&a, &b}) {
        // A listener records "-" and the index for a removal, so one "-0" means the two events
        // that moved down were not reported as changes of their own.
        EXPECT_EQ(listener->calls(), (std::vector<std::string>{"-0"}));
        EXPECT_EQ(listener->events(), (std::vector<engine::EngineNode*>{first}));
    }
    EXPECT_EQ(first->getParent(), nullptr) << "taken out of the row";
}

TEST(EventTimelineNodes, ClearingReportsEveryEventLastFirstAndInsertionsTheirIndex)
{
    NodeBench bench;
    RecordingListener listener;
    Onsets onsets(bench, 3);
    ASSERT_NE(onsets.node, nullptr);
    ASSERT_TRUE(onsets.node->addListener(&listener));
    // The nodes have to be noted while they are still in the row, because after the clearing the
    // node can no longer name them.
    const std::vector<engine::EngineNode*> before = onsets.row();

    onsets.timeline->removeAllEvents();
    EXPECT_TRUE(onsets.row().empty());
    // Going from the last to the first keeps each reported index valid at the time of the call: 2,
    // 1, 0. Removal from the front would have reported index 0 three times.
    EXPECT_EQ(listener.calls(), (std::vector<std::string>{"-2", "-1", "-0"}));
    EXPECT_EQ(listener.events(), (std::vector<engine::EngineNode*>{before[2], before[1], before[0]}));

    // Forgets the three removals, so the next check sees the insertion alone.
    listener.clear();
    auto added = bench.object<zrv::core::OnsetEvent>(core()->getOnsetEventClass());
    onsets.timeline->insertEvent(added.get(), 0);
    EXPECT_EQ(listener.calls(), (std::vector<std::string>{"+0"}));
    ASSERT_EQ(onsets.row().size(), 1u);
    // The onset had no part in attaching the timeline; its node has to come from the insertion
    // into a timeline that already has one.
    EXPECT_EQ(onsets.row()[0], added->getNode());
    EXPECT_EQ(added->getNode()->getParent(), onsets.node);
}

TEST(EventTimelineNodes, ListenersHearOfChangedEventsAndOfTheDisposal)
{
    NodeBench bench;
    RecordingListener listener;
    // All listeners are declared before the timeline. Locals are destroyed in reverse order, so
    // the node goes first and is never left with a pointer to a dead listener.
    RecordingListener more[3];
    RecordingListener fifth;
    Onsets onsets(bench, 1);
    ASSERT_NE(onsets.node, nullptr);
    ASSERT_TRUE(onsets.node->addListener(&listener));
    EXPECT_FALSE(onsets.node->addListener(&listener)) << "held once";
    // With the first listener these three fill the four slots; the refused duplicate above must
    // not have used one up.
    for (RecordingListener& l : more)
        ASSERT_TRUE(onsets.node->addListener(&l));
    EXPECT_FALSE(onsets.node->addListener(&fifth)) << "four slots";

    onsets.events[0]->applyTime(2.0);
    EXPECT_EQ(listener.calls(), (std::vector<std::string>{"changed0"})) << "through the row's event container";

    onsets.node->onDispose();
    // Only the last call is compared, since the earlier "changed0" is still in the record.
    EXPECT_EQ(listener.calls().back(), "disposed");
    EXPECT_EQ(onsets.node->getListenerCount(), 0u);
}

TEST(EventTimelineNodes, QueriesOutsideTheRowsAnswerNothing)
{
    NodeBench bench;
    Onsets onsets(bench, 1);
    ASSERT_NE(onsets.node, nullptr);
    // With a single onset, row 1 does not exist and index 1 is one past the end of row 0. The
    // final check on (0, 0) shows that the nulls come from the range and not from an empty node.
    EXPECT_EQ(onsets.node->getRowSize(1), 0u);
    EXPECT_EQ(onsets.node->getChild(1, 0), nullptr);
    EXPECT_EQ(onsets.node->getChild(0, 1), nullptr);
    EXPECT_NE(onsets.node->getChild(0, 0), nullptr);
}

TEST(EventTimelineNodes, AnOnsetTimelineNodeKeepsItsLookupId)
{
    NodeBench bench;
    auto timeline = bench.object<zrv::core::OnsetEventTimeline>(core()->getOnsetEventTimelineClass());
    // Set before the node exists, so 7 is the value the node is built with. The 9 applied after
    // attaching must leave it alone.
    timeline->setEngineLookupIdRaw(7);
    auto* node = dynamic_cast<zrv::core::OnsetEventTimelineNode*>(&bench.attach(*timeline));
    ASSERT_NE(node, nullptr);
    timeline->applyEngineLookupId(9);
    EXPECT_EQ(node->getLookupId(), 7);
}

TEST(EventTimelineNodes, ANewSharedMemoryHelperReachesTheNode)
{
    NodeBench bench;
    // An empty timeline is enough here: the helper belongs to the timeline's node and not to its
    // events.
    Onsets onsets(bench, 0);
    ASSERT_NE(onsets.node, nullptr);
    EXPECT_EQ(onsets.node->getSharedMemoryHelperNode(), nullptr);
    auto helper = bench.object<zrv::core::EngineSharedMemoryHelper>(core()->getEngineSharedMemoryHelperClass());
    onsets.timeline->setEngineSharedMemoryHelper(helper.get());
    // The helper was never attached by the test, so its node has to appear as part of setting it
    // on the timeline. Without this check, two nulls would pass the comparison below.
    ASSERT_NE(helper->getNode(), nullptr);
    EXPECT_EQ(onsets.node->getSharedMemoryHelperNode(), helper->getNode());
    // The test gives up its own reference first, so clearing the timeline's helper has to work
    // without the test keeping the object alive.
    helper = nullptr;
    onsets.timeline->setEngineSharedMemoryHelper(nullptr);
    EXPECT_EQ(onsets.node->getSharedMemoryHelperNode(), nullptr);
}

TEST(TimelineNodes, ATrackTimelineNodeHoldsExactlyItsClipTimeline)
{
    NodeBench bench;
    auto track = bench.object<zrv::core::TrackTimeline>(core()->getTrackTimelineClass());
    auto clips = bench.object<zrv::core::NoteClipEventTimeline>(core()->getNoteClipEventTimelineClass());
    // The raw setter runs before attaching, so the clip timeline's node is made and parented while
    // the track's node is built.
    track->setClipTimelineRaw(clips.get());
    auto* node = dynamic_cast<zrv::core::TrackTimelineNode*>(&bench.attach(*track));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getRowCount(), 1u);
    ASSERT_EQ(node->getRowSize(0), 1u);
    EXPECT_EQ(node->getChild(0, 0), clips->getNode());
    EXPECT_NE(dynamic_cast<zrv::core::ClipEventTimelineNode*>(node->getChild(0, 0)), nullptr);
    EXPECT_EQ(clips->getNode()->getParent(), node);
}

TEST(TimelineNodes, ACueMarkerNodeHoldsItsLoopRegionAndFollowsTheLoopSwitch)
{
    NodeBench bench;
    auto cues = bench.object<zrv::core::ArrangementCueMarkerTimeline>(core()->getArrangementCueMarkerTimelineClass());
    auto region = bench.object<zrv::core::LoopRegion>(core()->getLoopRegionClass());
    // Region and switch are both set before attaching, to show that the node takes its starting
    // state from the model; the apply calls further down test the later updates.
    cues->setLoopRegionRaw(region.get());
    cues->setIsLoopEnabledRaw(true);
    auto* node = dynamic_cast<zrv::core::CueMarkerTimelineNode*>(&bench.attach(*cues));
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->isLoopEnabled());
    ASSERT_NE(region->getNode(), nullptr);
    EXPECT_EQ(node->getLoopRegionNode(), region->getNode());
    cues->applyIsLoopEnabled(false);
    EXPECT_FALSE(node->isLoopEnabled());
    // Applies the value already in force; a repeat must leave the switch off and not toggle it.
    cues->applyIsLoopEnabled(false);
    EXPECT_FALSE(node->isLoopEnabled()) << "every applied value is sent";
}

// ---- launcher slots

struct Slots {
    explicit Slots(NodeBench& bench)
        : slots(bench.object<zrv::core::MatrixTrackSlots>(core()->getMatrixTrackSlotsClass()))
    {
    }
    // Works before and after the column is attached, which lets a test choose between slots the
    // node is built with and slots that reach it as edits. The caller gets a reference of its own
    // to the slot.
    SmartPtr<zrv::core::MatrixSlot> add(NodeBench& bench, uint64_t index)
    {
        auto slot = bench.object<zrv::core::MatrixSlot>(core()->getMatrixSlotClass());
        slots->insertSlot(slot.get(), index);
        return slot;
    }
    // Reads the order from the node, not from the model, so node must have been set first.
    std::vector<engine::EngineNode*> order() const
    {
        std::vector<engine::EngineNode*> nodes;
        for (uint32_t i = 0; i < node->getSlotCount(); ++i)
            nodes.push_back(node->getSlot(i));
        return nodes;
    }

    SmartPtr<zrv::core::MatrixTrackSlots> slots;
    // Null until a test attaches the column and stores the result, since the constructor leaves
    // the time of attaching open.
    zrv::core::MatrixTrackSlotsNode* node = nullptr;
};

TEST(MatrixSlotNodes, ASlotGivenAClipLaterLearnsItsNodeAndEmptyingSendsNull)
{
    NodeBench bench;
    Slots column(bench);
    // Inserted before attaching, so the slot already has a node when the clip arrives.
    auto slot = column.add(bench, 0);
    column.node = dynamic_cast<zrv::core::MatrixTrackSlotsNode*>(&bench.attach(*column.slots));
    ASSERT_NE(column.node, nullptr);
    auto* slotNode = dynamic_cast<zrv::core::MatrixSlotNode*>(slot->getNode());
    ASSERT_NE(slotNode, nullptr);
    EXPECT_EQ(slotNode->getClipNode(), nullptr);

    auto clip = bench.object<zrv::core::InstrumentNoteClipEvent>(core()->getInstrumentNoteClipEventClass());
    slot->setClip(clip.get());
    ASSERT_NE(clip->getNode(), nullptr) << "made by the recipe";
    EXPECT_EQ(slotNode->getClipNode(), clip->getNode());
    slot->setClip(nullptr);
    EXPECT_EQ(slotNode->getClipNode(), nullptr);
}

TEST(MatrixSlotNodes, InsertingAtZeroShiftsTheSlotsAndRemovingAllEmptiesTheColumn)
{
    NodeBench bench;
    Slots column(bench);
    auto a = column.add(bench, 0);
    auto b = column.add(bench, 1);
    column.node = dynamic_cast<zrv::core::MatrixTrackSlotsNode*>(&bench.attach(*column.slots));
    ASSERT_NE(column.node, nullptr);
    // Inserted into the attached column at index 0, so a moves from 0 to 1 and b from 1 to 2.
    auto c = column.add(bench, 0);
    EXPECT_EQ(column.order(), (std::vector<engine::EngineNode*>{c->getNode(), a->getNode(), b->getNode()}));
    EXPECT_EQ(c->getNode()->getParent(), column.node);

    // The index is the current one: a was added at 0 but stands at 1 since c went in before it.
    column.slots->removeSlot(a.get(), 1, false);
    EXPECT_EQ(column.order(), (std::vector<engine::EngineNode*>{c->getNode(), b->getNode()}));
    column.slots->removeAllSlots();
    EXPECT_TRUE(column.order().empty()) << "no slot that left the model stays navigable";
}

} // namespace
