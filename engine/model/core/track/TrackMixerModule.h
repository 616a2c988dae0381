// The engine class of track_mixer_module: the mixer of a track, whose node
// the track mixer node will be. Until that node exists the mixer makes none,
// and its changes are only stored. Model thread.
#pragma once

#include "zorva_core/TrackMixerModuleBase.h"

namespace zrv::core {

class TrackMixerModule : public TrackMixerModuleBase {};

} // namespace zrv::core
