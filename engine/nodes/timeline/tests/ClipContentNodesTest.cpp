// The clip content and automation timeline nodes made from their model
// objects on the node bench: playback events in their engine form, the
// settings messages, free run and the lane lookup.
#include "TimelineFixture.h"

#include "engine/model/core/media/EngineAudioFileReference.h"
#include "engine/model/core/sampling/SharedOnsetTimelines.h"
#include "engine/model/core/timeline/AbsoluteClipAutomationTimeline.h"
#include "engine/model/core/timeline/ArrangementAutomationTimeline.h"
#include "engine/model/core/timeline/AudioNoteClipContentTimeline.h"
#include "engine/model/core/timeline/ClipCueMarkerTimeline.h"
#include "engine/model/core/timeline/FloatAutomationEventTimeline.h"
#include "engine/model/core/timeline/InstrumentNoteClipContentTimeline.h"
#include "engine/model/core/timeline/OnsetEventTimeline.h"
#include "engine/model/core/track/ZorvaDocument.h"
#include "engine/nodes/timeline/ClipContentTimelineNodes.h"

#include "engine/media/MediaItem.h"

#include "engine/model/core/sampling/DocumentState.h"
#include "zorva_core/MediaManager.h"
#include "zorva_core/ZorvaDocumentClass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace timeline_test;
using atom_bench::NodeBench;
using base::core::SmartPtr;
using zrv::core::ClipAutomationTimelineNode;
using zrv::core::EnginePlaybackEvents;

// Builds timeline model objects, attaches them to a bench so that their nodes are made, and then
// checks what reaches the nodes. The tests set the starting state through the Raw setters before
// attaching, and use the apply calls or direct node messages afterwards. Clip tests share
// AudioContent, and Automation inserts itself into such a content, so both must be complete before
// the content is attached. Replaced lists and removed nodes are released only when the manager is
// drained on the model thread, which several tests rely on for their order. Node times are fixed
// point with 32 fraction bits, so kBeat is one beat.
constexpr int64_t kBeat = int64_t{1} << 32;

// count records of kind, the lookup ids of kind 3 set to fileId and onsetId,
// every other byte its index; then `tail` stray bytes.
std::vector<int8_t> playbackBytes(int count, uint8_t kind, int32_t fileId, int32_t onsetId, int tail = 0)
{
    // The tail is added after the last whole record, so count 2 with tail 20 gives 2 * 38 + 20 =
    // 96 bytes.
    std::vector<int8_t> bytes(static_cast<size_t>(count) * EnginePlaybackEvents::kRecordSize +
                              static_cast<size_t>(tail));
    // The pattern wraps every 256 bytes, but neighbouring records are 38 apart in it, so a record
    // copied from the wrong offset shows up in a byte comparison.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<int8_t>(i);
    for (int r = 0; r < count; ++r) {
        int8_t* record = bytes.data() + static_cast<size_t>(r) * EnginePlaybackEvents::kRecordSize;
        record[EnginePlaybackEvents::kKindOffset] = static_cast<int8_t>(kind);
        // The ids are copied bytewise because a record's size and field offsets promise no
        // alignment for an int32_t.
        std::memcpy(record + EnginePlaybackEvents::kMediaItemOffset, &fileId, sizeof(fileId));
        std::memcpy(record + EnginePlaybackEvents::kOnsetTimelineOffset, &onsetId, sizeof(onsetId));
    }
    return bytes;
}

// An audio clip's content with its cue markers, its node attached.
struct AudioContent {
    // Everything the node should start with is put on the model here, ahead of attach(). The cue
    // marker timeline has to be linked by then too, as the tests expect the content's node to know
    // its cue marker node straight after attaching.
    explicit AudioContent(NodeBench& bench, double loopFade = 0.25)
        : pools((makePools(), true)),
          timeline(
              bench.object<zrv::core::AudioNoteClipContentTimeline>(core()->getAudioNoteClipContentTimelineClass())),
          cues(bench.object<zrv::core::ClipCueMarkerTimeline>(core()->getClipCueMarkerTimelineClass()))
    {
        timeline->setCueMarkerTimelineRaw(cues.get());
        timeline->setLoopFadeTimeRaw(loopFade);
        timeline->setTimeSignatureRaw(0x0C000024); // 3/4
    }
    zrv::core::AudioNoteClipContentTimelineNode* attach(NodeBench& bench)
    {
        // The result is null when the bench made a node of another type, which is why the callers
        // assert on it before using the member.
        node = dynamic_cast<zrv::core::AudioNoteClipContentTimelineNode*>(&bench.attach(*timeline));
        return node;
    }

    // Declared first because members are initialised in declaration order: makePools() has to run
    // before the model objects below are made. The comma expression only turns that void call into
    // a value for the member.
    bool pools;
    SmartPtr<zrv::core::AudioNoteClipContentTimeline> timeline;
    SmartPtr<zrv::core::ClipCueMarkerTimeline> cues;
    // Not owned, and null until attach() has run.
    zrv::core::AudioNoteClipContentTimelineNode* node = nullptr;
};

TEST(ClipContentNodes, TheSameBytesAgainSendANewListAndCountTheChange)
{
    NodeBench bench;
    AudioContent content(bench);
    // Kind 1 keeps the id fields out of the lookup, so the whole record can be compared byte for
    // byte later.
    const std::vector<int8_t> bytes = playbackBytes(2, 1, 0, 0);
    content.timeline->setEnginePlaybackEventsRaw(bytes);
    ASSERT_NE(content.attach(bench), nullptr);
    const EnginePlaybackEvents* first = content.node->getPlaybackEvents();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getCount(), 2u);
    // The list that the node was made with is not counted as a change; only the lists sent
    // afterwards are.
    EXPECT_EQ(content.node->getChangeCount(), 0);

    // Equal bytes are deliberately not filtered out: each apply call builds and sends a list,
    // taking the count from 0 to 1 and then to 2. From here on, first is only compared as an
    // address and no longer read.
    content.timeline->applyEnginePlaybackEvents(bytes);
    EXPECT_EQ(content.node->getChangeCount(), 1);
    EXPECT_NE(content.node->getPlaybackEvents(), first) << "a freshly built list";
    content.timeline->applyEnginePlaybackEvents(bytes);
    EXPECT_EQ(content.node->getChangeCount(), 2);
    // Record 1 occupies bytes 38 to 75, so this also checks the step from one record to the next.
    EXPECT_EQ(std::memcmp(content.node->getPlaybackEvents()->getRecord(1), bytes.data() + 38, 38), 0)
        << "records of other kinds are copied unchanged";
}

TEST(ClipContentNodes, WholeRecordsOnlyAndUnknownFilesGiveNullReferences)
{
    NodeBench bench;
    AudioContent content(bench);
    ASSERT_NE(content.attach(bench), nullptr);
    // 96 bytes hold two whole records of 38 and 20 bytes over. The model object stores all 96,
    // while the node's list is built from the first 76. The content has no owning document here,
    // so neither id 77 nor id 78 can be resolved.
    content.timeline->applyEnginePlaybackEvents(playbackBytes(2, EnginePlaybackEvents::kAudioKind, 77, 78, 20));
    EXPECT_EQ(content.timeline->getEnginePlaybackEvents().size(), 2u * 38 + 20) << "the model keeps its bytes";
    const EnginePlaybackEvents* events = content.node->getPlaybackEvents();
    ASSERT_NE(events, nullptr);
    ASSERT_EQ(events->getCount(), 2u) << "the partial record is dropped";
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(events->getKind(i), EnginePlaybackEvents::kAudioKind);
        EXPECT_EQ(events->getMediaItem(i), nullptr) << "no media manager knows file 77";
        EXPECT_EQ(events->getOnsetTimelineNode(i), nullptr);
    }
}

// Follows the references of a kind 3 record through their whole life: the ids are resolved through
// the document that owns the content, the finished list holds a reference on the media item, and
// that reference is dropped on the model thread after the list has been replaced.
TEST(ClipContentNodes, KindThreeRecordsResolveInTheDocumentAndKeepWhatTheyPointInto)
{
    NodeBench bench;
    auto document = bench.object<zrv::core::ZorvaDocument>(core()->getZorvaDocumentClass());
    auto preview = bench.object<zrv::core::MediaManager>(core()->getMediaManagerClass());
    auto file = bench.object<zrv::core::EngineAudioFileReference>(core()->getEngineAudioFileReferenceClass());
    file->setEngineLookupIdRaw(5);
    file->setLocalPlaybackPathRaw(base::core::String("/nonexistent/resolved.wav"));
    // Has to follow the path setter, since this step turns the path into the media item that
    // getMediaItem() returns below.
    file->onReadComplete(nullptr);
    preview->insertEngineAudioFileReference(file.get(), 0);
    document->setPreviewMediaManagerRaw(preview.get());
    auto state = bench.object<zrv::core::DocumentState>(core()->getDocumentStateClass());
    auto shared = bench.object<zrv::core::SharedOnsetTimelines>(core()->getSharedOnsetTimelinesClass());
    auto onsets = bench.object<zrv::core::OnsetEventTimeline>(core()->getOnsetEventTimelineClass());
    onsets->setEngineLookupIdRaw(9);
    shared->insertTimeline(onsets.get(), 0);
    state->setSharedOnsetTimelinesRaw(shared.get());
    document->setDocumentStateRaw(state.get());
    AudioContent content(bench);
    // The content as a part of the document.
    content.timeline->setOwnerLink(
        core()->getZorvaDocumentClass()->getMediaManagerRelationshipDefinition()->getHolder(document.get()));
    ASSERT_NE(content.attach(bench), nullptr);

    content.timeline->applyEnginePlaybackEvents(playbackBytes(1, EnginePlaybackEvents::kAudioKind, 5, 9));
    const EnginePlaybackEvents* events = content.node->getPlaybackEvents();
    ASSERT_EQ(events->getCount(), 1u);
    // Taken as a plain pointer while the file reference is still alive, so that the count can be
    // read after that reference has gone and the test itself adds nothing to it.
    engine::SampleMediaItem* item = file->getMediaItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(events->getMediaItem(0), item) << "found in the preview media manager";
    ASSERT_NE(onsets->getNode(), nullptr);
    EXPECT_EQ(events->getOnsetTimelineNode(0), onsets->getNode()) << "found in the document state";

    // The file leaves the document while the audio thread may still play it.
    preview->removeEngineAudioFileReference(file.get(), 0, true);
    // With the file out of the media manager and the test's own pointer cleared, the count of 1
    // can only come from the playback list.
    file = nullptr;
    EXPECT_EQ(item->referenceCount(), 1u) << "the list keeps the reference";
    // The new list has a single kind 1 record and so refers to no media item. Applying it replaces
    // the old list, but the old one gives up its reference only in the drain that follows.
    content.timeline->applyEnginePlaybackEvents(playbackBytes(1, 1, 0, 0));
    bench.manager().drainOnModelThread();
    // The item is still read at a count of 0, so this relies on the item not being deleted the
    // moment its last reference goes.
    EXPECT_EQ(item->referenceCount(), 0u) << "given back once the replaced list reached the model thread";
    // The link was set by hand, so it is cleared by hand while the document is still alive.
    content.timeline->setOwnerLink(nullptr);
}

// Covers both ways a setting gets into the node: with the state it is made from, and through apply
// calls once it exists. Time signatures and fade times are also checked with values that cannot be
// used as they are.
TEST(ClipContentNodes, SettingsAndTheLoopFadeTimeReachTheNode)
{
    NodeBench bench;
    AudioContent content(bench, 0.25);
    ASSERT_NE(content.attach(bench), nullptr);
    // 0.25 beats times 2^32 is 1073741824, a quarter of kBeat.
    EXPECT_EQ(content.node->getLoopFadeTime(), kBeat / 4);
    EXPECT_EQ(content.node->getTimeSignature().word, 0x0C000024u);
    EXPECT_EQ(content.node->getCueMarkerTimelineNode(), content.cues->getNode());
    EXPECT_EQ(content.node->getRowCount(), 4u);

    content.timeline->applyShuffle(false);
    content.timeline->applyAccent(-0.5);
    content.timeline->applyTimeSignature(0x1C000034); // 7/8
    EXPECT_FALSE(content.node->getShuffle());
    EXPECT_EQ(content.node->getAccent(), -0.5);
    EXPECT_EQ(content.node->getTimeSignature().word, 0x1C000034u);
    EXPECT_EQ(content.node->getTimeSignature().position, 0);
    // Words that are no time signature become 4/4 where they enter.
    for (const int32_t word : {0, -1, 0x00000024, 0x10000054, 0x0404}) {
        // Going back to 7/8 first makes every bad word prove itself. Without this, the 4/4 left by
        // the previous word would let the next one pass even if it were ignored.
        content.timeline->applyTimeSignature(0x1C000034);
        content.timeline->applyTimeSignature(word);
        EXPECT_EQ(content.node->getTimeSignature().word, engine::TimeSignature::kDefault) << word;
        EXPECT_EQ(content.node->getTimeSignature().position, 0) << word;
    }
    // A node made straight from settings receives no message, so the constructor has to replace
    // the bad word by itself.
    zrv::core::ClipContentTimelineNode::Settings invalid;
    invalid.timeSignature = 0;
    const zrv::core::ClipContentTimelineNode made(nullptr, nullptr, invalid);
    EXPECT_EQ(made.getTimeSignature().word, engine::TimeSignature::kDefault) << "from the settings";

    // 1.5 beats become 6442450944. NaN has no integer value and gives 0, while amounts beyond the
    // 64-bit range stop at its nearest end, as an unchecked cast of such a double would be
    // undefined in C++.
    const struct {
        double beats;
        int64_t expected;
    } fades[] = {
        {1.5, kBeat + kBeat / 2},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {1e300, std::numeric_limits<int64_t>::max()},
        {-1e300, std::numeric_limits<int64_t>::min()},
    };
    for (const auto& fade : fades) {
        content.timeline->applyLoopFadeTime(fade.beats);
        EXPECT_EQ(content.node->getLoopFadeTime(), fade.expected) << fade.beats;
    }
}

TEST(ClipContentNodes, AnInstrumentClipHasNoLoopFadeTime)
{
    // No playback events are set on this timeline, yet the node is expected to hold an empty list
    // rather than null, so its count can be read without a check.
    NodeBench bench;
    auto timeline =
        bench.object<zrv::core::InstrumentNoteClipContentTimeline>(core()->getInstrumentNoteClipContentTimelineClass());
    auto* node = dynamic_cast<zrv::core::InstrumentNoteClipContentTimelineNode*>(&bench.attach(*timeline));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getLoopFadeTime(), 0);
    EXPECT_EQ(node->getPlaybackEvents()->getCount(), 0u);
}

// An absolute clip automation inside the content, with its own cue markers
// and its automation event timeline.
struct Automation {
    // The event timeline and the cue markers are linked before the insertion, and the tests do all
    // of this before content.attach(), so that attaching the content makes the automation's node
    // along with its own. The index is the position among the content's automations, which is also
    // the position in row 1 of the content's node.
    Automation(NodeBench& bench, AudioContent& content, uint64_t index)
        : timeline(bench.object<zrv::core::AbsoluteClipAutomationTimeline>(
              core()->getAbsoluteClipAutomationTimelineClass())),
          events(bench.object<zrv::core::FloatAutomationEventTimeline>(core()->getFloatAutomationEventTimelineClass())),
          cues(bench.object<zrv::core::ClipCueMarkerTimeline>(core()->getClipCueMarkerTimelineClass()))
    {
        timeline->setAutomationEventTimelineRaw(events.get());
        timeline->setCueMarkerTimelineRaw(cues.get());
        content.timeline->insertAbsoluteAutomationTimeline(timeline.get(), index);
    }
    // Looked up on every call instead of being stored, because the tests construct an Automation
    // before the content is attached. The result is null if there is no node or it has another
    // type.
    ClipAutomationTimelineNode* node() const { return dynamic_cast<ClipAutomationTimelineNode*>(timeline->getNode()); }

    SmartPtr<zrv::core::AbsoluteClipAutomationTimeline> timeline;
    SmartPtr<zrv::core::FloatAutomationEventTimeline> events;
    SmartPtr<zrv::core::ClipCueMarkerTimeline> cues;
};

TEST(ClipAutomationNodes, FreeRunSwitchesTheListenersToTheOwnCueMarkers)
{
    NodeBench bench;
    RecordingListener listener; // outlives the timelines
    AudioContent content(bench);
    Automation automation(bench, content, 0);
    ASSERT_NE(content.attach(bench), nullptr);
    ClipAutomationTimelineNode* node = automation.node();
    ASSERT_NE(node, nullptr);
    // Row 1 of the content's node holds the automations, in the order of the model's list.
    ASSERT_EQ(content.node->getChild(1, 0), node);
    EXPECT_EQ(node->getClipCueMarkerTimelineNode(), content.cues->getNode());
    EXPECT_EQ(node->getOwnCueMarkerTimelineNode(), automation.cues->getNode());
    // Without free run the automation follows the markers of the clip content, although it has
    // markers of its own.
    EXPECT_EQ(node->getFollowedCueMarkers(), content.cues->getNode());

    ASSERT_TRUE(node->getAutomationEventTimelineNode()->addListener(&listener));
    automation.timeline->applyFreeRun(true);
    // One entry shows two things: adding the listener reported nothing, and the switch reported
    // exactly once.
    EXPECT_EQ(listener.calls(), (std::vector<std::string>{"cues"}));
    EXPECT_EQ(listener.cueMarkers, automation.cues->getNode());
    automation.timeline->applyFreeRun(false);
    EXPECT_EQ(listener.cueMarkers, content.cues->getNode());
}

// The nodes an automation and a clip content own go with them, never
// through the node manager of their own: disposing of the owner disposes
// of them, so their listeners hear of it on the audio thread.
TEST(ClipAutomationNodes, DisposingOfTheOwnerDisposesOfTheOwnedTimelines)
{
    NodeBench bench;
    RecordingListener events, ownCues, contentCues; // outlive the timelines
    AudioContent content(bench);
    Automation automation(bench, content, 0);
    ASSERT_NE(content.attach(bench), nullptr);
    ClipAutomationTimelineNode* node = automation.node();
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(node->getAutomationEventTimelineNode()->addListener(&events));
    ASSERT_TRUE(node->getOwnCueMarkerTimelineNode()->addListener(&ownCues));
    ASSERT_TRUE(content.node->getCueMarkerTimelineNode()->addListener(&contentCues));

    // Called directly rather than through the manager, so the nodes are disposed of but not
    // deleted, and the getters below may still be used.
    node->onDispose();
    EXPECT_EQ(events.calls(), (std::vector<std::string>{"disposed"}));
    EXPECT_EQ(ownCues.calls(), (std::vector<std::string>{"disposed"}));
    // Disposal also empties the listener list, so a listener cannot be told a second time by a
    // later teardown.
    EXPECT_EQ(node->getAutomationEventTimelineNode()->getListenerCount(), 0u);
    EXPECT_TRUE(contentCues.calls().empty()) << "the content's cue markers are not the automation's";

    // The content's markers are disposed of only now, with the node that owns them; the automation
    // merely followed them.
    content.node->onDispose();
    EXPECT_EQ(contentCues.calls(), (std::vector<std::string>{"disposed"}));
    EXPECT_EQ(content.node->getCueMarkerTimelineNode()->getListenerCount(), 0u);
}

// An automation removed from its clip: the node manager disposes of its node
// on the audio thread, and the event timeline's listener hears of it there,
// before the nodes are deleted.
TEST(ClipAutomationNodes, ARemovedAutomationsEventListenersHearOfItWhileTheDisposalIsApplied)
{
    // A type of its own because RecordingListener is final and does not note the moment of a call.
    // This one asks the manager during the callback whether it is applying changes, which tells a
    // disposal from a later deletion.
    struct Listener final : zrv::core::TimelineListener {
        explicit Listener(engine::NodeManager& manager) : nodes(manager) {}
        void timelineDisposed(zrv::core::EventTimelineNode&) noexcept override
        {
            ++disposals;
            whileApplying = nodes.isApplying();
        }
        void eventAdded(uint32_t, engine::EngineNode*) noexcept override {}
        void eventRemoved(uint32_t, engine::EngineNode*) noexcept override {}
        void eventChanged(zrv::core::EventNode&, int32_t) noexcept override {}
        engine::NodeManager& nodes;
        int disposals = 0;
        bool whileApplying = false;
    };
    NodeBench bench;
    // Placed between the bench and the content: it refers to the bench's manager, and it must
    // outlive the timelines whose nodes may call it.
    Listener listener(bench.manager());
    AudioContent content(bench);
    {
        // The inner scope drops the test's references to the automation before the drain, so
        // nothing here keeps the removed timeline alive while its node is cleaned up.
        Automation automation(bench, content, 0);
        ASSERT_NE(content.attach(bench), nullptr);
        ASSERT_TRUE(automation.node()->getAutomationEventTimelineNode()->addListener(&listener));
        content.timeline->removeAbsoluteAutomationTimeline(automation.timeline.get(), 0, true);
    }
    bench.manager().drainOnModelThread();
    EXPECT_EQ(content.node->getRowSize(1), 0u);
    // Exactly one call, so deleting the nodes during the drain did not report the disposal again.
    EXPECT_EQ(listener.disposals, 1);
    EXPECT_TRUE(listener.whileApplying) << "told by the disposal, not by the node's destructor";
}

// An automation's event timeline replaced while the automation lives: the
// old node is disposed of on its own, its listener hears of it, and the
// automation's node lets go of it before it is deleted, so neither the
// free-run message (which walks that node's listeners) nor the automation's
// destructor touches the freed node.
TEST(ClipAutomationNodes, AReplacedEventTimelineIsLetGoOfBeforeItIsDeleted)
{
    NodeBench bench;
    RecordingListener listener; // outlives the timelines
    AudioContent content(bench);
    Automation automation(bench, content, 0);
    ASSERT_NE(content.attach(bench), nullptr);
    ClipAutomationTimelineNode* node = automation.node();
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(node->getAutomationEventTimelineNode()->addListener(&listener));

    auto replacement =
        bench.object<zrv::core::FloatAutomationEventTimeline>(core()->getFloatAutomationEventTimelineClass());
    // Unlike the Raw setter used when the automation was built, this one swaps the timeline on a
    // living automation and has the old node disposed of.
    automation.timeline->setAutomationEventTimeline(replacement.get());
    automation.events = replacement; // the old timeline's last reference
    // The old node is deleted during this drain, so whatever still pointed at it afterwards would
    // be dangling.
    bench.manager().drainOnModelThread();
    EXPECT_EQ(listener.calls(), (std::vector<std::string>{"disposed"}));
    // The pointer is cleared, not moved on to the replacement's node, so code using it has to cope
    // with null.
    EXPECT_EQ(node->getAutomationEventTimelineNode(), nullptr);

    // With no event timeline node left there are no listeners to walk, but the flag itself must
    // still be stored.
    automation.timeline->applyFreeRun(true);
    EXPECT_TRUE(node->isFreeRun());
    EXPECT_EQ(listener.calls(), (std::vector<std::string>{"disposed"})) << "the old node is not told";
}

// The same for an arrangement automation, and its node destroyed after.
TEST(ArrangementAutomationNodes, AReplacedEventTimelineIsLetGoOfBeforeItIsDeleted)
{
    NodeBench bench;
    RecordingListener listener; // outlives the timelines
    auto timeline =
        bench.object<zrv::core::ArrangementAutomationTimeline>(core()->getArrangementAutomationTimelineClass());
    auto events = bench.object<zrv::core::FloatAutomationEventTimeline>(core()->getFloatAutomationEventTimelineClass());
    timeline->setAutomationEventTimelineRaw(events.get());
    auto* node = dynamic_cast<zrv::core::ArrangementAutomationTimelineNode*>(&bench.attach(*timeline));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->getAutomationEventTimelineNode(), events->getNode());
    ASSERT_TRUE(node->getAutomationEventTimelineNode()->addListener(&listener));

    // This drops the test's reference to the old timeline first, so the automation holds the last
    // one until the setter below replaces it.
    events = bench.object<zrv::core::FloatAutomationEventTimeline>(core()->getFloatAutomationEventTimelineClass());
    timeline->setAutomationEventTimeline(events.get());
    bench.manager().drainOnModelThread();
    EXPECT_EQ(listener.calls(), (std::vector<std::string>{"disposed"}));
    EXPECT_EQ(node->getAutomationEventTimelineNode(), nullptr);
    node->onDispose(); // the automation's own disposal reaches no freed node
    EXPECT_EQ(listener.calls(), (std::vector<std::string>{"disposed"}));
}

// Checks that the lookup walks row 1 in order and compares targets by address. The first
// automation gets target a, and the second and third share b, so that a duplicate exists.
TEST(ClipAutomationNodes, FindLanePortFindsTheFirstAutomationOfTheTarget)
{
    NodeBench bench;
    AudioContent content(bench);
    Automation first(bench, content, 0);
    Automation second(bench, content, 1);
    Automation third(bench, content, 2);
    ASSERT_NE(content.attach(bench), nullptr);
    // Stand-ins for the value atoms' nodes.
    zrv::core::ClipCueMarkerTimelineNode* a = first.node()->getOwnCueMarkerTimelineNode();
    zrv::core::ClipCueMarkerTimelineNode* b = second.node()->getOwnCueMarkerTimelineNode();
    // The message goes straight to the node, with no model object involved. The node passed in
    // serves only as an address to compare, so its type does not matter.
    first.node()->handleMessage(ClipAutomationTimelineNode::kValueAtomMessage, engine::Arguments::makeObject(a).get());
    second.node()->handleMessage(ClipAutomationTimelineNode::kValueAtomMessage, engine::Arguments::makeObject(b).get());
    third.node()->handleMessage(ClipAutomationTimelineNode::kValueAtomMessage, engine::Arguments::makeObject(b).get());

    EXPECT_EQ(zrv::core::findLanePort(*content.node, b, 1), second.node()) << "the first match";
    EXPECT_EQ(zrv::core::findLanePort(*content.node, a, 1), first.node());
    // Target a was just found with kind 1, so null here is due to the kind alone.
    for (int32_t kind : {0, 2, 3, 4, -1})
        EXPECT_EQ(zrv::core::findLanePort(*content.node, a, kind), nullptr) << kind;
    // A null target is never a match.
    EXPECT_EQ(zrv::core::findLanePort(*content.node, nullptr, 1), nullptr);

    // Row 1 shrinks from first, second, third to first, third, so the search for b now ends at the
    // third. No drain comes in between, which means b's node has not been deleted and the row is
    // already up to date.
    content.timeline->removeAbsoluteAutomationTimeline(second.timeline.get(), 1, false);
    EXPECT_EQ(zrv::core::findLanePort(*content.node, b, 1), third.node()) << "row 1 follows the list";
}

} // namespace
