// The engine class of track_group. Its node and the mirroring of its owned
// tracks into the node's children come with the track-group node; until
// then it makes no node and its edits only change the lists. Model thread.
#pragma once

#include "zorva_core/TrackGroupBase.h"

namespace zrv::core {

class TrackGroup : public TrackGroupBase {};

} // namespace zrv::core
