// The messages between an integer event atom (zrv::common_atoms::IntEventAtom, model
// thread) and the processor of its
// node (zrv::common_atoms::IntEventProcessor, audio thread).
#pragma once

#include <cstdint>

namespace zrv::common_atoms::int_event_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kEventValueMessage = 0; // one Int32

} // namespace zrv::common_atoms::int_event_messages
