/*
 * Gives clip nodes their starting state and keeps them up to date afterwards. When a node is
 * created, the clip's timing, launch settings, content and fades are read from the model and
 * passed to its constructor. Later changes are stored by the base class and then posted as
 * messages. Enumerations pass through valueIdOf on both paths, so a node sees the same number for
 * a setting whether it starts with it or receives it later.
 */
#include "engine/model/core/events/ClipEvent.h"

#include "engine/model/core/events/AudioNoteClipEvent.h"
#include "engine/model/core/events/InstrumentNoteClipEvent.h"
#include "engine/model/core/events/NoteClipEvent.h"
#include "engine/model/core/timeline/TimelineRecipes.h"

#include "engine/nodes/events/ClipEventNodes.h"

#include "engine/graph/Arguments.h"

#include "zorva_core/FollowAction.h"
#include "zorva_core/LaunchMode.h"
#include "zorva_core/LaunchQuantization.h"

#include <memory>
#include <utility>

namespace zrv::core {

namespace {

// An enumeration value as the node holds it: its value id, 0 for none.
int32_t valueIdOf(const ostrel::core::EnumValue* value) { return value != nullptr ? value->getValueId() : 0; }

} // namespace

// ---- clip_event

void ClipEvent::applyFollowAction(FollowAction* value)
{
    ClipEventBase::applyFollowAction(value);
    // Posted even when the value equals the stored one. A null action is sent as 0, so clearing
    // the setting reaches the node too.
    sendMessageToNode(ClipEventNode::kFollowActionMessage, engine::Arguments::makeInt(valueIdOf(value)));
}

void ClipEvent::applyUseLoopStartAsQuantizationReference(bool value)
{
    ClipEventBase::applyUseLoopStartAsQuantizationReference(value);
    sendMessageToNode(ClipEventNode::kUseLoopStartMessage, engine::Arguments::makeBool(value));
}

void ClipEvent::applyFollowActionDelay(double value)
{
    ClipEventBase::applyFollowActionDelay(value);
    sendMessageToNode(ClipEventNode::kFollowActionDelayMessage, engine::Arguments::makeDouble(value));
}

void ClipEvent::applyLaunchMode(LaunchMode* value)
{
    ClipEventBase::applyLaunchMode(value);
    // As with the follow action, null travels as 0 instead of being held back.
    sendMessageToNode(ClipEventNode::kLaunchModeMessage, engine::Arguments::makeInt(valueIdOf(value)));
}

void ClipEvent::applyLaunchQuantization(LaunchQuantization* value)
{
    ClipEventBase::applyLaunchQuantization(value);
    sendMessageToNode(ClipEventNode::kLaunchQuantizationMessage, engine::Arguments::makeInt(valueIdOf(value)));
}

ClipSettings ClipEvent::clipSettings() const
{
    // A copy of the values at this moment: a null launch mode gives 0, one with value id 3 gives
    // 3. Later changes do not reach this copy; they go to the node as messages.
    ClipSettings settings;
    settings.followAction = valueIdOf(getFollowAction());
    settings.launchQuantization = valueIdOf(getLaunchQuantization());
    settings.followActionDelay = getFollowActionDelay();
    settings.useLoopStartAsQuantizationReference = getUseLoopStartAsQuantizationReference();
    settings.launchMode = valueIdOf(getLaunchMode());
    return settings;
}

// ---- note_clip_event

void NoteClipEvent::applyEngineClipFadeEvents(const std::vector<int8_t>& value)
{
    // Unlike the launch settings, an equal value ends here, which spares decoding the bytes and
    // sending the same records again.
    if (value == getEngineClipFadeEvents())
        return;
    NoteClipEventBase::applyEngineClipFadeEvents(value);
    // The bytes are decoded only when there is a node to take them. A node made later gets its
    // fades from noteClipParts, which reads the stored bytes.
    if (getNode() != nullptr)
        sendMessageToNode(NoteClipEventNode::kFadeRecordsMessage,
                          std::make_unique<FadeRecordsArguments>(FadeRecordList::fromBytes(value)));
}

NoteClipEvent::NoteClipParts NoteClipEvent::noteClipParts()
{
    // Gathers what both kinds of note clip need, so that their createNode methods differ only in
    // node class and fade-in time.
    NoteClipParts parts;
    parts.timeline = mContentTimeline.getTarget();
    // Provides the content timeline's node first, because the clip's node takes it as a
    // constructor argument.
    parts.content = timeline_recipes::provideNodeOf(parts.timeline);
    parts.fades = FadeRecordList::fromBytes(getEngineClipFadeEvents());
    return parts;
}

// ---- audio_note_clip_event, instrument_note_clip_event

engine::EngineNodePtr AudioNoteClipEvent::createNode()
{
    NoteClipParts parts = noteClipParts();
    // The fade records are moved, not copied, since parts is local and not read again. The fade-in
    // time is passed here as a starting value; applyFadeInTime posts later ones.
    return std::make_unique<AudioNoteClipEventNode>(this, eventTiming(), clipSettings(), parts.content, parts.timeline,
                                                    std::move(parts.fades), getFadeInTime());
}

void AudioNoteClipEvent::applyFadeInTime(double value)
{
    AudioNoteClipEventBase::applyFadeInTime(value);
    sendMessageToNode(AudioNoteClipEventNode::kFadeInTimeMessage, engine::Arguments::makeDouble(value));
}

engine::EngineNodePtr InstrumentNoteClipEvent::createNode()
{
    // Same parts as for the audio clip, but this node takes no fade-in time.
    NoteClipParts parts = noteClipParts();
    return std::make_unique<InstrumentNoteClipEventNode>(this, eventTiming(), clipSettings(), parts.content,
                                                         parts.timeline, std::move(parts.fades));
}

} // namespace zrv::core
