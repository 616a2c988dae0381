// The messages between an automation lane
// (zrv::core::PermanentAutomationLane, model thread) and its node
// (zrv::core::AutomationLaneNode, audio thread).
#pragma once

#include <cstdint>

namespace zrv::core::automation_lane_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kTimelineMessage = 0;  // one object pointer
inline constexpr int32_t kValueAtomMessage = 1; // the atom's node and its new chain

} // namespace zrv::core::automation_lane_messages
