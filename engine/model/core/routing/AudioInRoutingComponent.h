// The engine class of audio_in_routing_component: its node offers the selected source's audio to the device. Model thread.
#pragma once

#include "zorva_core/AudioInRoutingComponentBase.h"

namespace zrv::core {

class AudioInRoutingComponent : public AudioInRoutingComponentBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
