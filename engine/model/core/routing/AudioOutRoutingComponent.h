// The engine class of audio_out_routing_component: its node points its source_to_pull at the device's audio. Model thread.
#pragma once

#include "zorva_core/AudioOutRoutingComponentBase.h"

namespace zrv::core {

class AudioOutRoutingComponent : public AudioOutRoutingComponentBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
