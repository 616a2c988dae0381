// The messages between a device's modulation mapping
// (zrv::core::DeviceModulationMapping, model thread) and its node
// (zrv::core::DeviceModulationMappingNode, audio thread).
#pragma once

#include <cstdint>

namespace zrv::core::device_modulation_mapping_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kAmountMessage = 0; // one Double
inline constexpr int32_t kDelayMessage = 1;
inline constexpr int32_t kPolyphonicMessage = 2; // one Bool

} // namespace zrv::core::device_modulation_mapping_messages
