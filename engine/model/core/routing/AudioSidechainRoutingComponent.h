// The engine class of audio_sidechain_routing_component (and of the plug-in side-chain component): its node offers the selected source's audio, else its own input. Model thread.
#pragma once

#include "zorva_core/AudioSidechainRoutingComponentBase.h"

namespace zrv::core {

class AudioSidechainRoutingComponent : public AudioSidechainRoutingComponentBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
