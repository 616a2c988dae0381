// The engine class of track_audio_destination: its node mixes the sources into the track's input. Model thread.
#pragma once

#include "zorva_core/TrackAudioDestinationBase.h"

namespace zrv::core {

class TrackAudioDestination : public TrackAudioDestinationBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
