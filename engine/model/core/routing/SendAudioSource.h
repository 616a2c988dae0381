// The engine class of send_audio_source: the track mixers it mutes from
// follow their list in child container 0 of its node (an inserted mixer's
// node joins at its index after the insert, a removed one leaves and a
// cleared list clears the container before the list changes). A mixer the
// weak list drops because it was destroyed or deleted leaves the container
// by its index (message 0), before its node can be freed. Before the source
// has a node only the list changes: the node takes the list when it is
// built. Model thread.
#pragma once

#include "engine/nodes/routing/SendAudioSourceMessages.h"
#include "zorva_core/SendAudioSourceBase.h"

#include <cstdint>

namespace zrv::core {

class SendAudioSource : public SendAudioSourceBase {
public:
    engine::EngineNodePtr createNode() override;
    void insertTrackMixersToMuteFrom(::zrv::core::TrackMixerModule* item, uint64_t index) override;
    void removeTrackMixersToMuteFrom(::zrv::core::TrackMixerModule* item, uint64_t index, bool deleted) override;
    void removeAllTrackMixersToMuteFrom() override;
    // A destroyed or deleted mixer leaves the node's container (message 0).
    void onWeakTargetForgotten(ostrel::core::Relationship* relationship, ostrel::core::ModelObject* target,
                               int64_t index) override;
};

} // namespace zrv::core
