// The messages between a lightweight oscilloscope atom
// (zrv::core::LightweightOscilloscopeAtom, model thread) and its node
// (zrv::core::LightweightOscilloscopeNode, audio thread).
#pragma once

#include <cstdint>

namespace zrv::core::lightweight_oscilloscope_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kSignalsCountMessage = 2; // the signal count: one Int32

} // namespace zrv::core::lightweight_oscilloscope_messages
