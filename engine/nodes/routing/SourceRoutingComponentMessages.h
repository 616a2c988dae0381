// The messages between a source routing component
// (zrv::core::SourceRoutingComponent, model thread) and its node
// (zrv::core::SourceRoutingComponentNode, audio thread).
#pragma once

#include <cstdint>

namespace zrv::core::source_routing_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kHasSourceMessage = 0; // one Bool

} // namespace zrv::core::source_routing_messages
