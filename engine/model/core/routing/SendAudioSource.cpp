#include "engine/model/core/routing/SendAudioSource.h"

#include "engine/model/core/ChildNodeEdit.h"

#include "engine/model/core/track/TrackMixerModule.h"

namespace zrv::core {

void SendAudioSource::insertTrackMixersToMuteFrom(::zrv::core::TrackMixerModule* item, uint64_t index)
{
    ChildNodeEdit edit(*this, kMixerContainer);
    SendAudioSourceBase::insertTrackMixersToMuteFrom(item, index);
    edit.added(item, index);
}

void SendAudioSource::removeTrackMixersToMuteFrom(::zrv::core::TrackMixerModule* item, uint64_t index, bool deleted)
{
    ChildNodeEdit edit(*this, kMixerContainer);
    if (index < getTrackMixersToMuteFromCount())
        edit.removing(getTrackMixersToMuteFrom(index), index);
    SendAudioSourceBase::removeTrackMixersToMuteFrom(item, index, deleted);
}

void SendAudioSource::removeAllTrackMixersToMuteFrom()
{
    ChildNodeEdit edit(*this, kMixerContainer);
    edit.clearing();
    SendAudioSourceBase::removeAllTrackMixersToMuteFrom();
}

} // namespace zrv::core
