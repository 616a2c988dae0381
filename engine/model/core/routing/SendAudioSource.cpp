/*
 * Keeps the node's mixer container in step with the list of mixers to mute from. Each of the three
 * list edits opens a ChildNodeEdit on that container, reports the change to it and lets the base
 * class change the list. A mixer dropped by the weak list takes another way: a message that
 * carries only its position.
 */
#include "engine/model/core/routing/SendAudioSource.h"

#include "engine/model/core/ChildNodeEdit.h"

#include "engine/model/core/track/TrackMixerModule.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EngineNode.h"
#include "engine/graph/NodeChildContainer.h"

namespace zrv::core {

void SendAudioSource::insertTrackMixersToMuteFrom(::zrv::core::TrackMixerModule* item, uint64_t index)
{
    ChildNodeEdit edit(*this, send_audio_source_messages::kMixerContainer);
    // The list takes the item first, so that the edit reports an entry already in place.
    SendAudioSourceBase::insertTrackMixersToMuteFrom(item, index);
    edit.added(item, index);
}

void SendAudioSource::removeTrackMixersToMuteFrom(::zrv::core::TrackMixerModule* item, uint64_t index, bool deleted)
{
    ChildNodeEdit edit(*this, send_audio_source_messages::kMixerContainer);
    // The entry is read from the list by index, so this must come before the base call removes it.
    // An index past the end reports nothing.
    if (index < getTrackMixersToMuteFromCount())
        edit.removing(getTrackMixersToMuteFrom(index), index);
    SendAudioSourceBase::removeTrackMixersToMuteFrom(item, index, deleted);
}

void SendAudioSource::onWeakTargetForgotten(ostrel::core::Relationship* relationship, ostrel::core::ModelObject* target,
                                            int64_t index)
{
    SendAudioSourceBase::onWeakTargetForgotten(relationship, target, index);
    // Other relationships and a negative index, which names no entry, concern no container entry.
    if (relationship != &mTrackMixersToMuteFrom || index < 0 || !getNode())
        return;
    // The mixer's node may be known no more (its object forgot it before it
    // was destroyed): the entry leaves by its index.
    if (NodeChildContainerBase* mixers = getNode()->getChildContainer(send_audio_source_messages::kMixerContainer))
        mixers->planRemove();
    sendMessageToNode(send_audio_source_messages::kMixerForgottenMessage,
                      engine::Arguments::makeInt(static_cast<int32_t>(index)));
}

void SendAudioSource::removeAllTrackMixersToMuteFrom()
{
    ChildNodeEdit edit(*this, send_audio_source_messages::kMixerContainer);
    edit.clearing();
    SendAudioSourceBase::removeAllTrackMixersToMuteFrom();
}

} // namespace zrv::core
