// The messages between an oscilloscope atom (zrv::core::OscilloscopeAtom,
// model thread) and its node (zrv::core::OscilloscopeNode, audio thread).
#pragma once

#include <cstdint>

namespace zrv::core::oscilloscope_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kFrozenMessage = 3; // one Bool

} // namespace zrv::core::oscilloscope_messages
