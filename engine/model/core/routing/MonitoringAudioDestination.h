// The engine class of monitoring_audio_destination: its node mixes the sources the user monitors. Model thread.
#pragma once

#include "zorva_core/MonitoringAudioDestinationBase.h"

namespace zrv::core {

class MonitoringAudioDestination : public MonitoringAudioDestinationBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
