// The engine class of monitoring_router_audio_destination, the mix that a monitoring router offers again as a source. Model thread.
#pragma once

#include "zorva_core/MonitoringRouterAudioDestinationBase.h"

namespace zrv::core {

class MonitoringRouterAudioDestination : public MonitoringRouterAudioDestinationBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
