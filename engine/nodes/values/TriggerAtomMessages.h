// The message between a trigger atom (zrv::core::TriggerAtom, model thread)
// and the processor of its node (zrv::core::TriggerProcessor, audio thread).
#pragma once

#include <cstdint>

namespace zrv::core::trigger_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kTriggerMessage = 0; // a fired trigger; no pack

} // namespace zrv::core::trigger_messages
