/*
 * Keeps clip settings, automation links and playback events where the audio thread reads them, and
 * changes them through messages. The content nodes take the message ids of their own class and
 * pass the rest down to their base. Ownership of a playback list moves by pointer from pack to
 * node, and the replaced list leaves through ModelThreadRelease. Owned nodes get their onDispose
 * before the base class runs its own, and are deleted only in the destructors.
 */
#include "engine/nodes/timeline/ClipContentTimelineNodes.h"

#include "engine/model/core/sampling/ModelThreadRelease.h"
#include "engine/nodes/analysis/AnalysisNodes.h"

#include <cstring>
#include <utility>

namespace zrv::core {

// ---- EnginePlaybackEvents

EnginePlaybackEvents::EnginePlaybackEvents(const std::vector<int8_t>& bytes)
    : mCount(static_cast<uint32_t>(bytes.size() / kRecordSize))
{
    // The size comes from the whole records: 100 bytes make 2 records, so 76 bytes are kept and
    // the last 24 are not copied.
    mBytes.resize(static_cast<size_t>(mCount) * kRecordSize);
    if (!mBytes.empty())
        std::memcpy(mBytes.data(), bytes.data(), mBytes.size());
}

namespace {

template <typename T>
T readAt(const uint8_t* record, size_t offset) noexcept VANTOR_NONBLOCKING
{
    // Copied bytewise because records are packed at 38 bytes and their fields are not aligned: the
    // media item of record 1 lies at 38 + 22 = 60, which is no multiple of 8.
    T value;
    std::memcpy(&value, record + offset, sizeof(T));
    return value;
}

} // namespace

engine::SampleMediaItem* EnginePlaybackEvents::getMediaItem(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    // The index is tested first, since getKind reads the record without a bounds check. In a
    // record of another kind these bytes are not a pointer. In a record of kind 3 they become one
    // only through resolve, so the list must be resolved before this is called.
    if (index >= mCount || getKind(index) != kAudioKind)
        return nullptr;
    return readAt<engine::SampleMediaItem*>(getRecord(index), kMediaItemOffset);
}

engine::EngineNode* EnginePlaybackEvents::getOnsetTimelineNode(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    if (index >= mCount || getKind(index) != kAudioKind)
        return nullptr;
    return readAt<engine::EngineNode*>(getRecord(index), kOnsetTimelineOffset);
}

int32_t EnginePlaybackEvents::getFileLookupId(uint32_t index) const noexcept
{
    // Neither index nor kind is checked here. The id shares its bytes with the pointer that
    // resolve writes, so it can be read only before that.
    return readAt<int32_t>(getRecord(index), kMediaItemOffset);
}

int32_t EnginePlaybackEvents::getOnsetLookupId(uint32_t index) const noexcept
{
    return readAt<int32_t>(getRecord(index), kOnsetTimelineOffset);
}

void EnginePlaybackEvents::resolve(uint32_t index, engine::SampleMediaItem* item, base::core::Object* holder,
                                   engine::EngineNode* onsetTimeline, base::core::Object* onsetHolder)
{
    uint8_t* record = mBytes.data() + static_cast<size_t>(index) * kRecordSize;
    // The two 64-bit pointers fill bytes 22 to 29 and 30 to 37, up to the record's end, and
    // overwrite both lookup ids. Read both ids before calling this.
    std::memcpy(record + kMediaItemOffset, &item, sizeof(item));
    std::memcpy(record + kOnsetTimelineOffset, &onsetTimeline, sizeof(onsetTimeline));
    // The pointers in the record are not counted themselves; these references keep their targets
    // alive. A holder named by several records is added once for each of them.
    for (base::core::Object* held : {holder, onsetHolder})
        if (held != nullptr)
            mHeld.emplace_back(held);
}

PlaybackEventsArguments::PlaybackEventsArguments(base::core::SmartPtr<EnginePlaybackEvents> list) noexcept
    : events(list.release())
{
    // The slot is a plain copy of the pointer. The reference belongs to the events member, which
    // the node reads and clears.
    addPointer(events);
}

PlaybackEventsArguments::~PlaybackEventsArguments()
{
    // Null once a node has taken the list, so the reference is dropped here only for a pack that
    // was not consumed.
    if (events != nullptr)
        events->decrementRefCount();
}

// ---- ClipContentTimelineNode

ClipContentTimelineNode::ClipContentTimelineNode(engine::NodeOwner* timeline, ClipCueMarkerTimelineNode* cueMarkers,
                                                 const Settings& settings) noexcept
    : TimelineNode(timeline),
      mCueMarkers(cueMarkers),
      mShuffle(settings.shuffle),
      mAccent(settings.accent),
      mAutomation{settings.automation[0], settings.automation[1], settings.automation[2]}
{
    setTimeSignatureWord(settings.timeSignature);
}

void ClipContentTimelineNode::setTimeSignatureWord(int32_t word) noexcept VANTOR_NONBLOCKING
{
    // Reset first, so an unusable word leaves the default entry and not the signature that was set
    // before.
    mTimeSignature = engine::TimeSignatureEntry{};
    if (engine::TimeSignature{static_cast<uint32_t>(word)}.isUsable())
        mTimeSignature.word = static_cast<uint32_t>(word);
}

ClipContentTimelineNode::~ClipContentTimelineNode() { delete mCueMarkers; }

void ClipContentTimelineNode::onDispose() noexcept VANTOR_NONBLOCKING
{
    if (mCueMarkers != nullptr)
        mCueMarkers->onDispose();
    TimelineNode::onDispose();
}

void ClipContentTimelineNode::initialize()
{
    // The base call comes first because the rows must exist before children are added to them. Row
    // 1 reads mAutomation[0] and row 3 reads mAutomation[2]; a null list leaves its row empty.
    TimelineNode::initialize();
    for (uint32_t row = kAbsoluteRow; row <= kMultiplicativeRow; ++row)
        if (const ostrel::core::OneToManyRelationship* list = mAutomation[row - kAbsoluteRow])
            addChildrenFromRelationship(row, *list);
}

void ClipContentTimelineNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // Past this test slot 0 exists, so the cases below read it without checking again.
    if (arguments == nullptr || arguments->getCount() == 0)
        return;
    switch (id) {
    case kShuffleMessage: mShuffle = arguments->getBool(0); break;
    case kAccentMessage: mAccent = arguments->getDouble(0); break;
    case kTimeSignatureMessage: setTimeSignatureWord(arguments->getInt(0)); break;
    default: break;
    }
}

// ---- NoteClipContentTimelineNode

NoteClipContentTimelineNode::NoteClipContentTimelineNode(engine::NodeOwner* timeline,
                                                         ClipCueMarkerTimelineNode* cueMarkers,
                                                         const Settings& settings,
                                                         base::core::SmartPtr<EnginePlaybackEvents> events,
                                                         EngineSharedMemoryHelperNode* helper) noexcept
    : ClipContentTimelineNode(timeline, cueMarkers, settings), mEvents(events.release()), mHelper(helper)
{
}

NoteClipContentTimelineNode::~NoteClipContentTimelineNode()
{
    delete mHelper;
    // Model thread (the node manager's drain): the list still goes the
    // release road, so that what it holds goes after the drain.
    base::core::RealtimeChecksOff modelThread;
    ModelThreadRelease::releaseObject(mEvents);
}

void NoteClipContentTimelineNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id != kPlaybackEventsMessage) {
        ClipContentTimelineNode::handleMessage(id, arguments);
        return;
    }
    // The cast gives null for a null pack as well as for one of another type; the held list and
    // the change count then stay as they are.
    auto* pack = dynamic_cast<PlaybackEventsArguments*>(arguments);
    if (pack == nullptr)
        return;
    EnginePlaybackEvents* old = mEvents;
    mEvents = pack->events;
    // Clearing the pack's pointer completes the move. Otherwise the pack's destructor would drop
    // the reference that mEvents now relies on.
    pack->events = nullptr;
    ++mChangeCount;
    // Released last, when mEvents already names the new list.
    ModelThreadRelease::releaseObject(old);
}

AudioNoteClipContentTimelineNode::AudioNoteClipContentTimelineNode(engine::NodeOwner* timeline,
                                                                   ClipCueMarkerTimelineNode* cueMarkers,
                                                                   const Settings& settings,
                                                                   base::core::SmartPtr<EnginePlaybackEvents> events,
                                                                   EngineSharedMemoryHelperNode* helper,
                                                                   int64_t loopFadeTime) noexcept
    : NoteClipContentTimelineNode(timeline, cueMarkers, settings, std::move(events), helper)
{
    // Assigned in the body because the field belongs to a base class and cannot stand in this
    // constructor's initializer list.
    mLoopFadeTime = loopFadeTime;
}

void AudioNoteClipContentTimelineNode::handleMessage(int32_t id,
                                                     engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // This id ends here even when the pack is null or empty; the old fade time is then kept.
    if (id == kLoopFadeTimeMessage) {
        if (arguments != nullptr && arguments->getCount() > 0)
            mLoopFadeTime = arguments->getInt64(0);
        return;
    }
    NoteClipContentTimelineNode::handleMessage(id, arguments);
}

// ---- automation timelines

AutomationTimelineNode::AutomationTimelineNode(engine::NodeOwner* timeline, EventTimelineNode* events) noexcept
    : TimelineNode(timeline), mEvents(events)
{
    // Registering as embedder is what brings embeddedNodeDisposed to this node when the event
    // timeline's node is disposed of on its own.
    if (mEvents != nullptr)
        mEvents->setEmbedder(this);
}

// After embeddedNodeDisposed the pointer is null and this does nothing, so the event timeline's
// node is not deleted a second time.
AutomationTimelineNode::~AutomationTimelineNode() { delete mEvents; }

void AutomationTimelineNode::onDispose() noexcept VANTOR_NONBLOCKING
{
    if (mEvents != nullptr)
        mEvents->onDispose();
    TimelineNode::onDispose();
}

void AutomationTimelineNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    // Only lets go of the pointer and deletes nothing. Other nodes are ignored.
    if (&node == mEvents)
        mEvents = nullptr;
}

ClipAutomationTimelineNode::ClipAutomationTimelineNode(engine::NodeOwner* timeline, const Links& links) noexcept
    : AutomationTimelineNode(timeline, links.events),
      mValueAtom(links.valueAtom),
      mClipCueMarkers(links.clipCueMarkers),
      mOwnCueMarkers(links.ownCueMarkers),
      mFreeRun(links.freeRun)
{
}

ClipAutomationTimelineNode::~ClipAutomationTimelineNode() { delete mOwnCueMarkers; }

void ClipAutomationTimelineNode::onDispose() noexcept VANTOR_NONBLOCKING
{
    if (mOwnCueMarkers != nullptr)
        mOwnCueMarkers->onDispose();
    AutomationTimelineNode::onDispose();
}

CueMarkerTimelineNode* ClipAutomationTimelineNode::getFollowedCueMarkers() const noexcept VANTOR_NONBLOCKING
{
    return mFreeRun ? mOwnCueMarkers : mClipCueMarkers;
}

void ClipAutomationTimelineNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // To clear the value atom, send a pack whose slot holds a null pointer; a null or empty pack
    // changes nothing.
    if (arguments == nullptr || arguments->getCount() == 0)
        return;
    switch (id) {
    case kFreeRunMessage:
        mFreeRun = arguments->getBool(0);
        if (EventTimelineNode* events = getAutomationEventTimelineNode()) {
            // Asked after mFreeRun is set, since the answer depends on it. Without an event
            // timeline node only the flag changes.
            CueMarkerTimelineNode* followed = getFollowedCueMarkers();
            for (uint32_t i = 0; i < events->getListenerCount(); ++i)
                events->getListener(i)->useCueMarkers(followed);
        }
        break;
    case kValueAtomMessage: mValueAtom = static_cast<engine::EngineNode*>(arguments->getPointer(0)); break;
    default: break;
    }
}

ClipAutomationTimelineNode* findLanePort(const ClipContentTimelineNode& content, const engine::EngineNode* laneTarget,
                                         int32_t kind) noexcept VANTOR_NONBLOCKING
{
    // A null target is refused because it would match an automation whose value atom is null. The
    // range is tested while kind is still signed: cast to uint32_t, -1 would become 4294967295.
    if (laneTarget == nullptr || kind < static_cast<int32_t>(ClipContentTimelineNode::kAbsoluteRow) ||
        kind > static_cast<int32_t>(ClipContentTimelineNode::kMultiplicativeRow))
        return nullptr;
    const auto row = static_cast<uint32_t>(kind);
    for (uint32_t i = 0, n = content.getRowSize(row); i < n; ++i) {
        // Children of other types are skipped. If two automations share the target, the one with
        // the lower index wins.
        auto* automation = dynamic_cast<ClipAutomationTimelineNode*>(content.getChild(row, i));
        if (automation != nullptr && automation->getValueAtomNode() == laneTarget)
            return automation;
    }
    return nullptr;
}

} // namespace zrv::core
