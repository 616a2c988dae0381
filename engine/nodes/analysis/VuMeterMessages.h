// The messages between a VU meter atom (zrv::core::VuMeterAtom, model thread)
// and its node (zrv::core::VuMeterNode, audio thread).
#pragma once

#include <cstdint>

namespace zrv::core::vu_meter_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kResetPeakHoldMessage = 2; // an empty pack
inline constexpr int32_t kChannelCountMessage = 3;  // one Int32: 1, 2, 4 or 8

} // namespace zrv::core::vu_meter_messages
