// The messages between the monitoring router (zrv::core::MonitoringRouter,
// model thread) and its node (zrv::core::MonitoringRouterNode, audio thread).
#pragma once

#include <cstdint>

namespace zrv::core::monitoring_router_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kMonoPreviewMessage = 0; // one Bool
inline constexpr int32_t kSoloAsCueMessage = 1;   // one Bool

} // namespace zrv::core::monitoring_router_messages
