// The timeline and launcher-slot nodes' child edits, messages and
// notifications neither allocate, free, lock nor block once the nodes are
// built: the audio thread's side of every edit the model sends.
#include "TimelineFixture.h"

#include "engine/model/core/events/OnsetEvent.h"
#include "engine/model/core/timeline/AbsoluteClipAutomationTimeline.h"
#include "engine/model/core/timeline/AudioNoteClipContentTimeline.h"
#include "engine/model/core/timeline/ClipCueMarkerTimeline.h"
#include "engine/model/core/timeline/FloatAutomationEventTimeline.h"
#include "engine/model/core/timeline/OnsetEventTimeline.h"
#include "engine/model/core/track/MatrixSlot.h"
#include "engine/model/core/track/MatrixTrackSlots.h"
#include "engine/nodes/timeline/ClipContentTimelineNodes.h"
#include "engine/nodes/timeline/MatrixSlotNodes.h"

#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace timeline_test;
using atom_bench::NodeBench;
using base::core::SmartPtr;
using engine::Arguments;

TEST(TimelineRealtime, EditsMessagesAndNotificationsAreRealtimeSafe)
{
    makePools();
    NodeBench bench;
    RecordingListener listener;

    // Three onsets, so that the edits below can take from the front and add at the end of a row
    // that still has others in it.
    auto onsets = bench.object<zrv::core::OnsetEventTimeline>(core()->getOnsetEventTimelineClass());
    std::vector<SmartPtr<zrv::core::OnsetEvent>> events;
    for (uint64_t i = 0; i < 3; ++i) {
        events.push_back(bench.object<zrv::core::OnsetEvent>(core()->getOnsetEventClass()));
        onsets->insertEvent(events.back().get(), i);
    }
    auto* timeline = dynamic_cast<zrv::core::EventTimelineNode*>(&bench.attach(*onsets));
    ASSERT_NE(timeline, nullptr);

    auto content =
        bench.object<zrv::core::AudioNoteClipContentTimeline>(core()->getAudioNoteClipContentTimelineClass());
    auto contentCues = bench.object<zrv::core::ClipCueMarkerTimeline>(core()->getClipCueMarkerTimelineClass());
    auto automation =
        bench.object<zrv::core::AbsoluteClipAutomationTimeline>(core()->getAbsoluteClipAutomationTimelineClass());
    auto automationEvents =
        bench.object<zrv::core::FloatAutomationEventTimeline>(core()->getFloatAutomationEventTimelineClass());
    // The parts are linked before attaching, so attaching the content alone builds the nodes of
    // the automation timeline and its event timeline too.
    content->setCueMarkerTimelineRaw(contentCues.get());
    automation->setAutomationEventTimelineRaw(automationEvents.get());
    content->insertAbsoluteAutomationTimeline(automation.get(), 0);
    auto* contentNode = dynamic_cast<zrv::core::AudioNoteClipContentTimelineNode*>(&bench.attach(*content));
    ASSERT_NE(contentNode, nullptr);
    auto* automationNode = dynamic_cast<zrv::core::ClipAutomationTimelineNode*>(automation->getNode());
    ASSERT_NE(automationNode, nullptr);
    // The same listener is added to the onset timeline's node later, so its record mixes calls
    // from both.
    ASSERT_TRUE(automationNode->getAutomationEventTimelineNode()->addListener(&listener));

    auto slots = bench.object<zrv::core::MatrixTrackSlots>(core()->getMatrixTrackSlotsClass());
    auto slot = bench.object<zrv::core::MatrixSlot>(core()->getMatrixSlotClass());
    slots->insertSlot(slot.get(), 0);
    auto* slotsNode = dynamic_cast<zrv::core::MatrixTrackSlotsNode*>(&bench.attach(*slots));
    ASSERT_NE(slotsNode, nullptr);
    auto* slotNode = slotsNode->getSlot(0);

    // Packs made before the scope: making them is the model thread's work.
    std::vector<engine::ArgumentsPtr> packs;
    // The packs are used by position: 0 a bool, 1 a double, 2 an int, 3 the playback events, 4 an
    // int64 of 2147483648, which is one more than an int32 can hold, and 5 a null object. Packs 0
    // and 5 are each sent twice.
    packs.push_back(Arguments::makeBool(true));
    packs.push_back(Arguments::makeDouble(0.5));
    packs.push_back(Arguments::makeInt(0x0304));
    packs.push_back(std::make_unique<zrv::core::PlaybackEventsArguments>(content->buildEnginePlaybackEvents()));
    packs.push_back(Arguments::makeInt64(int64_t{1} << 31));
    packs.push_back(Arguments::makeObject(nullptr));
    ASSERT_TRUE(timeline->addListener(&listener));
    // The children are looked up while they are all in the row. After the clearing, the node could
    // not give them back for the second round of addChild.
    engine::EngineNode* nodes[3] = {timeline->getChild(0, 0), timeline->getChild(0, 1), timeline->getChild(0, 2)};
    {
        // The check lasts until the closing brace, so the lookups above and the comparisons and
        // draining below are free to allocate.
        realtime_kit::RealtimeScope scope("the timeline nodes' edits and messages");
        // With nodes 0, 1, 2 in the row, this leaves 1, 2, and adding at position 2 appends,
        // giving 1, 2, 0. The row is then emptied and refilled, so removal, insertion and clearing
        // all run inside the scope.
        timeline->removeChild(0, nodes[0], 0);
        timeline->addChild(0, nodes[0], 2);
        timeline->clearChildren(0);
        for (uint32_t i = 0; i < 3; ++i) // back where the model has them
            timeline->addChild(0, nodes[i], i);
        // A null object stands for having no helper, so the message can be sent without making
        // one.
        timeline->handleMessage(zrv::core::EventTimelineNode::kSharedMemoryHelperMessage, packs[5].get());

        contentNode->handleMessage(zrv::core::ClipContentTimelineNode::kShuffleMessage, packs[0].get());
        contentNode->handleMessage(zrv::core::ClipContentTimelineNode::kAccentMessage, packs[1].get());
        contentNode->handleMessage(zrv::core::ClipContentTimelineNode::kTimeSignatureMessage, packs[2].get());
        // The pack stays owned by the vector. The playback events that this message replaces are
        // not freed here; they wait for the draining on the model thread at the end of the test.
        contentNode->handleMessage(zrv::core::NoteClipContentTimelineNode::kPlaybackEventsMessage, packs[3].get());
        contentNode->handleMessage(zrv::core::AudioNoteClipContentTimelineNode::kLoopFadeTimeMessage, packs[4].get());
        automationNode->handleMessage(zrv::core::ClipAutomationTimelineNode::kFreeRunMessage, packs[0].get());
        EXPECT_EQ(zrv::core::findLanePort(*contentNode, automationNode, 1), nullptr);
        automationNode->embeddedNodeDisposed(*nodes[0]); // not its event timeline's: kept
        EXPECT_NE(automationNode->getAutomationEventTimelineNode(), nullptr);

        // The slot goes through the same round as the onsets. Its model object is still held by
        // the test, so slotNode can be added again after each removal.
        slotsNode->removeChild(0, slotNode, 0);
        slotsNode->addChild(0, slotNode, 0);
        slotNode->handleMessage(zrv::core::MatrixSlotNode::kClipMessage, packs[5].get());
        slotsNode->clearChildren(0);
        slotsNode->addChild(0, slotNode, 0);
        // Comes last because the listener's final call is checked below, and any later
        // notification would hide "disposed".
        timeline->onDispose();
    }
    // Five messages went to the content node, but its count reads 1, so it does not count every
    // message.
    EXPECT_EQ(contentNode->getChangeCount(), 1);
    EXPECT_EQ(listener.calls().back(), "disposed");
    bench.manager().drainOnModelThread(); // the replaced playback events
}

} // namespace
