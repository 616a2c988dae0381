// The messages between a drum pads device (zrv::core::DrumPads, model thread)
// and its node (zrv::core::DrumPadsNode, audio thread).
#pragma once

#include <cstdint>

namespace zrv::core::drum_pads_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kChokeTableMessage = 2;

} // namespace zrv::core::drum_pads_messages
