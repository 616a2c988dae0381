// The engine class of track_mixer_module (and, inherited, of
// channel_track_mixer_module): the mixer of a track, whose node is a
// TrackMixerModuleNode (engine/nodes/tracks/). A replaced crossfade mode
// atom's node, made here, goes to the mixer's node as its message 3.
// Model thread.
#pragma once

#include "zorva_core/TrackMixerModuleBase.h"

namespace zrv::core {

class TrackMixerModule : public TrackMixerModuleBase {
public:
    engine::EngineNodePtr createNode() override;
    void setCrossfadeMode(::zrv::core::CrossfadeModeValueAtom* target) override;
};

} // namespace zrv::core
