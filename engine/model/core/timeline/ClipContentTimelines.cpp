// The engine classes of the clip content timelines and the nodes they make
// (ClipContentTimelineNodes.h).
#include "engine/model/core/timeline/AudioNoteClipContentTimeline.h"
#include "engine/model/core/timeline/ClipContentTimeline.h"
#include "engine/model/core/timeline/InstrumentNoteClipContentTimeline.h"
#include "engine/model/core/timeline/NoteClipContentTimeline.h"
#include "engine/model/core/timeline/OnsetEventTimeline.h"
#include "engine/model/core/timeline/TimelineRecipes.h"

#include "engine/model/core/ChildNodeEdit.h"
#include "engine/model/core/media/EngineAudioFileReference.h"
#include "engine/model/core/sampling/SharedOnsetTimelines.h"
#include "engine/model/core/track/ZorvaDocument.h"
#include "engine/nodes/analysis/AnalysisNodes.h"
#include "engine/nodes/sequencing/MusicalTime.h"
#include "engine/nodes/timeline/ClipContentTimelineNodes.h"

#include "engine/graph/Arguments.h"

#include "engine/model/core/sampling/DocumentState.h"
#include "zorva_core/MediaManager.h"

namespace zrv::core {

using namespace timeline_recipes;

// ---- ClipContentTimeline: rows 1-3

namespace {

// Each list has its own row, and its insert, remove and clear must all name the same constant;
// mixing them would edit the row of another automation kind.
constexpr int32_t kAbsolute = static_cast<int32_t>(ClipContentTimelineNode::kAbsoluteRow);
constexpr int32_t kAdditive = static_cast<int32_t>(ClipContentTimelineNode::kAdditiveRow);
constexpr int32_t kMultiplicative = static_cast<int32_t>(ClipContentTimelineNode::kMultiplicativeRow);

} // namespace

void ClipContentTimeline::insertAbsoluteAutomationTimeline(AbsoluteClipAutomationTimeline* item, uint64_t index)
{
    ChildNodeEdit edit(*this, kAbsolute);
    ClipContentTimelineBase::insertAbsoluteAutomationTimeline(item, index);
    // The owner is looked up by index, so this must follow the base insert. With a list A, B and C
    // inserted at 1, index 1 is B before the base call and C after it.
    edit.added(itemOwner(mAbsoluteAutomationTimelines, index), index);
}

void ClipContentTimeline::removeAbsoluteAutomationTimeline(AbsoluteClipAutomationTimeline* item, uint64_t index,
                                                           bool deleted)
{
    ChildNodeEdit edit(*this, kAbsolute);
    // The opposite order to an insert: the item must still be in the list when it is looked up.
    // Removing C from A, C, B after the base call would find B at index 1 and take out the wrong
    // node.
    edit.removing(itemOwner(mAbsoluteAutomationTimelines, index), index);
    ClipContentTimelineBase::removeAbsoluteAutomationTimeline(item, index, deleted);
}

void ClipContentTimeline::removeAllAbsoluteAutomationTimelines()
{
    ChildNodeEdit edit(*this, kAbsolute);
    // The row is emptied while the timelines are still in the list, so no child node stays in the
    // row after its timeline has left the model.
    edit.clearing();
    ClipContentTimelineBase::removeAllAbsoluteAutomationTimelines();
}

void ClipContentTimeline::insertAdditiveAutomationTimeline(AdditiveClipAutomationTimeline* item, uint64_t index)
{
    ChildNodeEdit edit(*this, kAdditive);
    ClipContentTimelineBase::insertAdditiveAutomationTimeline(item, index);
    // Looked up after the base insert, when index refers to the new timeline and no longer to the
    // one it pushed back.
    edit.added(itemOwner(mAdditiveAutomationTimelines, index), index);
}

void ClipContentTimeline::removeAdditiveAutomationTimeline(AdditiveClipAutomationTimeline* item, uint64_t index,
                                                           bool deleted)
{
    ChildNodeEdit edit(*this, kAdditive);
    // Must precede the base removal, which moves the next timeline into this index.
    edit.removing(itemOwner(mAdditiveAutomationTimelines, index), index);
    ClipContentTimelineBase::removeAdditiveAutomationTimeline(item, index, deleted);
}

void ClipContentTimeline::removeAllAdditiveAutomationTimelines()
{
    ChildNodeEdit edit(*this, kAdditive);
    edit.clearing();
    ClipContentTimelineBase::removeAllAdditiveAutomationTimelines();
}

void ClipContentTimeline::insertMultiplicativeAutomationTimeline(MultiplicativeClipAutomationTimeline* item,
                                                                 uint64_t index)
{
    ChildNodeEdit edit(*this, kMultiplicative);
    ClipContentTimelineBase::insertMultiplicativeAutomationTimeline(item, index);
    // As with the other two lists, index names the new timeline only once the base has inserted
    // it.
    edit.added(itemOwner(mMultiplicativeAutomationTimelines, index), index);
}

void ClipContentTimeline::removeMultiplicativeAutomationTimeline(MultiplicativeClipAutomationTimeline* item,
                                                                 uint64_t index, bool deleted)
{
    ChildNodeEdit edit(*this, kMultiplicative);
    // Taken from the list before the base call, while index still names the timeline that is
    // leaving.
    edit.removing(itemOwner(mMultiplicativeAutomationTimelines, index), index);
    ClipContentTimelineBase::removeMultiplicativeAutomationTimeline(item, index, deleted);
}

void ClipContentTimeline::removeAllMultiplicativeAutomationTimelines()
{
    ChildNodeEdit edit(*this, kMultiplicative);
    edit.clearing();
    ClipContentTimelineBase::removeAllMultiplicativeAutomationTimelines();
}

// ---- ClipContentTimeline: settings

void ClipContentTimeline::applyShuffle(bool value)
{
    // The model value is stored before the node is told. Without a node the message goes nowhere,
    // and contentSettings reads the stored value when one is made.
    ClipContentTimelineBase::applyShuffle(value);
    sendMessageToNode(ClipContentTimelineNode::kShuffleMessage, engine::Arguments::makeBool(value));
}

void ClipContentTimeline::applyAccent(double value)
{
    ClipContentTimelineBase::applyAccent(value);
    sendMessageToNode(ClipContentTimelineNode::kAccentMessage, engine::Arguments::makeDouble(value));
}

void ClipContentTimeline::applyTimeSignature(int32_t value)
{
    ClipContentTimelineBase::applyTimeSignature(value);
    sendMessageToNode(ClipContentTimelineNode::kTimeSignatureMessage, engine::Arguments::makeInt(value));
}

ClipCueMarkerTimelineNode* ClipContentTimeline::provideCueMarkerNode() const
{
    return provideNodeAs<ClipCueMarkerTimelineNode>(mCueMarkerTimeline);
}

// ---- NoteClipContentTimeline

namespace {

const ZorvaDocument* enclosingDocument(const ostrel::core::ModelObject* object)
{
    // The walk starts at the object itself and stops at the nearest document. A timeline that is
    // not attached below a document gives null, which buildEnginePlaybackEvents handles.
    for (const ostrel::core::ModelObject* o = object; o != nullptr; o = o->getParent())
        if (const auto* document = dynamic_cast<const ZorvaDocument*>(o))
            return document;
    return nullptr;
}

EngineAudioFileReference* findFileReference(const MediaManager* manager, int32_t id)
{
    // A null manager counts as "not found", so the caller can pass a document's manager on without
    // checking it.
    if (manager == nullptr)
        return nullptr;
    // A linear scan in which the first reference with the id wins; empty entries are skipped. It
    // runs for each audio event, so the cost grows with events times files.
    for (uint64_t i = 0, n = manager->getEngineAudioFileReferenceCount(); i < n; ++i) {
        EngineAudioFileReference* reference = manager->getEngineAudioFileReference(i);
        if (reference != nullptr && reference->getEngineLookupId() == id)
            return reference;
    }
    return nullptr;
}

OnsetEventTimeline* findOnsetTimeline(const DocumentState* state, int32_t id)
{
    const SharedOnsetTimelines* shared = state != nullptr ? state->getSharedOnsetTimelines() : nullptr;
    if (shared == nullptr)
        return nullptr;
    for (uint64_t i = 0, n = shared->getTimelineCount(); i < n; ++i) {
        // The cast yields null both for an empty entry and for a timeline of another kind, and
        // either is passed over.
        auto* timeline = dynamic_cast<OnsetEventTimeline*>(shared->getTimeline(i));
        if (timeline != nullptr && timeline->getEngineLookupId() == id)
            return timeline;
    }
    return nullptr;
}

} // namespace

base::core::SmartPtr<EnginePlaybackEvents> NoteClipContentTimeline::buildEnginePlaybackEvents() const
{
    // A new object is built from the stored bytes on each call, so the pointers resolved below go
    // into this copy and the model's own value stays as it was.
    base::core::SmartPtr<EnginePlaybackEvents> events(new EnginePlaybackEvents(getEnginePlaybackEvents()));
    const ZorvaDocument* document = enclosingDocument(this);
    for (uint32_t i = 0; i < events->getCount(); ++i) {
        // Only audio events carry file and onset ids to look up; other kinds stay in the set
        // unresolved.
        if (events->getKind(i) != EnginePlaybackEvents::kAudioKind)
            continue;
        const int32_t fileId = events->getFileLookupId(i);
        const int32_t onsetId = events->getOnsetLookupId(i);
        // Both start as null and stay so without a document. The event is then still resolved,
        // with nulls, rather than skipped.
        EngineAudioFileReference* file = nullptr;
        OnsetEventTimeline* onsets = nullptr;
        if (document != nullptr) {
            file = findFileReference(document->getMediaManager(), fileId);
            // The preview manager is asked only when the main one has no match, so an id present
            // in both resolves to the main document's file. Onset timelines follow the same order.
            if (file == nullptr)
                file = findFileReference(document->getPreviewMediaManager(), fileId);
            onsets = findOnsetTimeline(document->getDocumentState(), onsetId);
            if (onsets == nullptr)
                onsets = findOnsetTimeline(document->getPreviewDocumentState(), onsetId);
        }
        engine::SampleMediaItem* item = file != nullptr ? file->getMediaItem() : nullptr;
        engine::EngineNode* onsetNode = onsets != nullptr ? onsets->provideNode() : nullptr;
        // Each pointer pair is given whole or not at all: a file found without a media item is
        // passed as null, null, and an onset timeline without a node likewise. The two pairs are
        // independent, so an event can have its media item and no onsets.
        events->resolve(i, item, item != nullptr ? file : nullptr, onsetNode, onsetNode != nullptr ? onsets : nullptr);
    }
    return events;
}

void NoteClipContentTimeline::applyEnginePlaybackEvents(const std::vector<int8_t>& value)
{
    // An unchanged value skips the base but is still resolved and sent again, which picks up files
    // or onset timelines that have appeared since. A changed value must be stored first, because
    // buildEnginePlaybackEvents reads it from the model and not from the argument.
    if (value != getEnginePlaybackEvents())
        NoteClipContentTimelineBase::applyEnginePlaybackEvents(value);
    // The argument is evaluated before the call, so the whole lookup runs even when there is no
    // node to receive the result.
    sendMessageToNode(NoteClipContentTimelineNode::kPlaybackEventsMessage,
                      std::make_unique<PlaybackEventsArguments>(buildEnginePlaybackEvents()));
}

EngineSharedMemoryHelperNode* NoteClipContentTimeline::provideHelperNode() const
{
    return provideNodeAs<EngineSharedMemoryHelperNode>(mEngineSharedMemoryHelper);
}

namespace {

ClipContentTimelineNode::Settings contentSettings(const ClipContentTimelineBase& timeline,
                                                  const ostrel::core::OneToManyRelationship* absolute,
                                                  const ostrel::core::OneToManyRelationship* additive,
                                                  const ostrel::core::OneToManyRelationship* multiplicative)
{
    ClipContentTimelineNode::Settings settings;
    settings.shuffle = timeline.getShuffle();
    settings.accent = timeline.getAccent();
    settings.timeSignature = timeline.getTimeSignature();
    // The slots follow the order of rows 1 to 3, so slot 0 belongs to the absolute row. They hold
    // pointers to the timeline's own relationship members, not copies of the lists.
    settings.automation[0] = absolute;
    settings.automation[1] = additive;
    settings.automation[2] = multiplicative;
    return settings;
}

} // namespace

engine::EngineNodePtr InstrumentNoteClipContentTimeline::createNode()
{
    // C++ leaves the evaluation order of these arguments open, so the calls that provide nodes and
    // build the events must not depend on one another.
    return std::make_unique<InstrumentNoteClipContentTimelineNode>(this, provideCueMarkerNode(),
                                                                   contentSettings(*this, &mAbsoluteAutomationTimelines,
                                                                                   &mAdditiveAutomationTimelines,
                                                                                   &mMultiplicativeAutomationTimelines),
                                                                   buildEnginePlaybackEvents(), provideHelperNode());
}

engine::EngineNodePtr AudioNoteClipContentTimeline::createNode()
{
    // The fade time is converted exactly as in applyLoopFadeTime, so the node gets the same unit
    // at creation and in later messages. A fade of 0.25 beats becomes 0.25 times 2^32, which is
    // 1073741824.
    return std::make_unique<AudioNoteClipContentTimelineNode>(
        this, provideCueMarkerNode(),
        contentSettings(*this, &mAbsoluteAutomationTimelines, &mAdditiveAutomationTimelines,
                        &mMultiplicativeAutomationTimelines),
        buildEnginePlaybackEvents(), provideHelperNode(), beatTimeFromBeats(getLoopFadeTime(), 0));
}

void AudioNoteClipContentTimeline::applyLoopFadeTime(double value)
{
    // The base keeps the value in beats as a double; only the message carries the fixed-point
    // form. createNode converts again from the stored value, so a fade applied before the node
    // exists still reaches it.
    AudioNoteClipContentTimelineBase::applyLoopFadeTime(value);
    sendMessageToNode(AudioNoteClipContentTimelineNode::kLoopFadeTimeMessage,
                      engine::Arguments::makeInt64(beatTimeFromBeats(value, 0)));
}

} // namespace zrv::core
