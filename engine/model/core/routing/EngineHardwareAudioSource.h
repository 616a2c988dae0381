// The engine class of engine_hardware_audio_source, a hardware input: its node takes the channel routing, the bus type and the VU meter's node when it is made. Model thread.
#pragma once

#include "zorva_core/EngineHardwareAudioSourceBase.h"

namespace zrv::core {

class EngineHardwareAudioSource : public EngineHardwareAudioSourceBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
