// The engine class of cue_marker: the start, stop, launch and titled cue
// markers below it make a CueMarkerNode (their start). Model thread.
#pragma once

#include "zorva_core/CueMarkerBase.h"

namespace zrv::core {

class CueMarker : public CueMarkerBase {
public:
    // std::bad_alloc when memory runs out.
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
