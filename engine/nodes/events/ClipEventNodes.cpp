/*
 * Builds the clip nodes on the model thread and then applies parameter messages to them on the
 * audio thread. A message enters at the most derived class; a handler keeps the ids it knows and
 * passes the rest to its base, down to the timing messages of EventNode. A handler that knows an
 * id reports it as handled even when the pack is unusable, so the id goes no further. Fade records
 * change hands by pointer swap, which keeps allocation and freeing off the audio thread.
 */
#include "engine/nodes/events/ClipEventNodes.h"

#include "engine/nodes/sequencing/MusicalTime.h"

#include "engine/graph/EngineNode.h"
#include "engine/graph/NodeOwner.h"

#include "ostrel/core/objects/ModelObject.h"

#include <cstring>
#include <utility>

namespace zrv::core {

// ---- FadeRecordList, FadeRecordsArguments

std::unique_ptr<FadeRecordList> FadeRecordList::fromBytes(const std::vector<int8_t>& bytes)
{
    auto list = std::make_unique<FadeRecordList>();
    // Integer division drops the tail: 80 bytes give 2 records, 76 bytes are copied and 4 are left
    // out.
    const size_t count = bytes.size() / FadeRecord::kBytes;
    list->mRecords.resize(count);
    // An empty vector's data() may be null, which memcpy does not accept even for a length of
    // zero.
    if (count > 0)
        std::memcpy(list->mRecords.data(), bytes.data(), count * FadeRecord::kBytes);
    return list;
}

FadeRecordsArguments::FadeRecordsArguments(std::unique_ptr<FadeRecordList> records) noexcept : list(std::move(records))
{
}

FadeRecordsArguments::~FadeRecordsArguments() = default;

// ---- ClipEventNode

ClipEventNode::ClipEventNode(engine::NodeOwner* event, const EventTiming& timing, const ClipSettings& settings) noexcept
    : EventNode(event, timing), mSettings(settings)
{
}

void ClipEventNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (!handleSettingsMessage(id, arguments))
        handleTimingMessage(id, arguments);
}

bool ClipEventNode::handleSettingsMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // This switch settles only whether the id belongs here, so that a known id with an empty pack
    // still returns true. A new setting needs a case in both switches: added only here, it would
    // fall into the default below and overwrite launchMode.
    switch (id) {
    case kFollowActionMessage:
    case kFollowActionDelayMessage:
    case kLaunchQuantizationMessage:
    case kUseLoopStartMessage:
    case kLaunchModeMessage: break;
    default: return false;
    }
    if (!hasValue(arguments))
        return true;
    switch (id) {
    case kFollowActionMessage: mSettings.followAction = arguments->getInt(0); break;
    case kFollowActionDelayMessage: mSettings.followActionDelay = arguments->getDouble(0); break;
    case kLaunchQuantizationMessage: mSettings.launchQuantization = arguments->getInt(0); break;
    case kUseLoopStartMessage: mSettings.useLoopStartAsQuantizationReference = arguments->getBool(0); break;
    default: mSettings.launchMode = arguments->getInt(0); break;
    }
    return true;
}

// ---- NoteClipEventNode

NoteClipEventNode::NoteClipEventNode(engine::NodeOwner* event, const EventTiming& timing, const ClipSettings& settings,
                                     engine::EngineNode* content, ostrel::core::ModelObject* timeline,
                                     std::unique_ptr<FadeRecordList> fades)
    : ClipEventNode(event, timing, settings),
      mContent(content),
      mTimeline(timeline),
      mFades(fades != nullptr ? std::move(fades) : std::make_unique<FadeRecordList>())
{
}

NoteClipEventNode::~NoteClipEventNode()
{
    // The timeline object must not name the node once it is gone; the
    // reference held keeps the object alive until here.
    if (mContent != nullptr) {
        // The cast gives null for a null timeline. The pointer is cleared only while it still
        // names this content node, so a node set there since is left alone.
        auto* owner = dynamic_cast<engine::NodeOwner*>(mTimeline.get());
        if (owner != nullptr && owner->getNode() == mContent)
            owner->setNode(nullptr);
        delete mContent;
    }
}

void NoteClipEventNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (!handleFadeRecordsMessage(id, arguments))
        ClipEventNode::handleMessage(id, arguments);
}

bool NoteClipEventNode::handleFadeRecordsMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id != kFadeRecordsMessage)
        return false;
    auto* exchange = dynamic_cast<FadeRecordsArguments*>(arguments);
    // Refusing a pack without a list keeps mFades non-null, which fadeRecords() relies on when it
    // dereferences it.
    if (exchange == nullptr || exchange->list == nullptr)
        return true;
    // The old list leaves with the pack, freed on the model thread.
    std::swap(mFades, exchange->list);
    return true;
}

// ---- AudioNoteClipEventNode

AudioNoteClipEventNode::AudioNoteClipEventNode(engine::NodeOwner* event, const EventTiming& timing,
                                               const ClipSettings& settings, engine::EngineNode* content,
                                               ostrel::core::ModelObject* timeline,
                                               std::unique_ptr<FadeRecordList> fades, double fadeInTime)
    : NoteClipEventNode(event, timing, settings, content, timeline, std::move(fades)), mFadeInTime(fadeInTime)
{
    // The base constructor has set the effective start to the plain start, as virtual calls made
    // there do not reach this class. It is recomputed here, once mFadeInTime is set.
    AudioNoteClipEventNode::updateEffectiveStart();
}

void AudioNoteClipEventNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id != kFadeInTimeMessage) {
        NoteClipEventNode::handleMessage(id, arguments);
    } else if (hasValue(arguments)) {
        mFadeInTime = arguments->getDouble(0);
        updateEffectiveStart();
    }
}

// Also reached from EventNode when a time message moves the start, so the lead-in follows the
// clip. With start at 4 beats and a fade-in of -0.5, the lead is -2147483648 and the effective
// start 15032385536, or 3.5 beats; a fade-in of +0.5 leaves it at 4.
void AudioNoteClipEventNode::updateEffectiveStart() noexcept VANTOR_NONBLOCKING
{
    // NaN compares false: no lead-in.
    const int64_t lead = truncatedBeatTime(mFadeInTime < 0.0 ? mFadeInTime : 0.0);
    // Stays as it is when either operand is out of range, since the addition is then skipped. On
    // overflow the builtin still stores the wrapped sum, hence the reset.
    int64_t effective = kOutOfRangeBeatTime;
    if (start() != kOutOfRangeBeatTime && lead != kOutOfRangeBeatTime &&
        __builtin_add_overflow(start(), lead, &effective))
        effective = kOutOfRangeBeatTime;
    setEffectiveStart(effective);
}

} // namespace zrv::core
