// The engine class of monitoring_router, the document's mix of one
// destination offered again as a source: the two switches reach the router's
// node on every apply, mono preview as message 0 and solo-as-cue as message 1
// (the other way round from the member order); without a node they are only
// stored. The recording setters report to the user interface and post
// nothing. Model thread.
#pragma once

#include "engine/nodes/routing/MonitoringRouterMessages.h"
#include "zorva_core/MonitoringRouterBase.h"

#include <cstdint>

namespace zrv::core {

class MonitoringRouter : public MonitoringRouterBase {
public:
    engine::EngineNodePtr createNode() override;
    void applySoloAsCue(bool value) override;
    void applyMonoPreview(bool value) override;
};

} // namespace zrv::core
