/*
 * Forwards the router's two switches: the base apply runs first, then the value is posted under
 * the switch's own message constant, so neither overwrites the other.
 */
#include "engine/model/core/routing/MonitoringRouter.h"

namespace zrv::core {

void MonitoringRouter::applySoloAsCue(bool value)
{
    MonitoringRouterBase::applySoloAsCue(value);
    sendMessageToNode(monitoring_router_messages::kSoloAsCueMessage, engine::Arguments::makeBool(value));
}

void MonitoringRouter::applyMonoPreview(bool value)
{
    MonitoringRouterBase::applyMonoPreview(value);
    sendMessageToNode(monitoring_router_messages::kMonoPreviewMessage, engine::Arguments::makeBool(value));
}

} // namespace zrv::core
