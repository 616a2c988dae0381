// The engine class of track_note_destination: its node merges the sources' notes into the track's note input. Model thread.
#pragma once

#include "zorva_core/TrackNoteDestinationBase.h"

namespace zrv::core {

class TrackNoteDestination : public TrackNoteDestinationBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
