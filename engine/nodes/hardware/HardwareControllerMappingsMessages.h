// The child container of the hardware controller mappings' node
// (zrv::core::HardwareControllerMappingsNode, audio thread), which
// zrv::core::HardwareControllerMappings (model thread) edits.
#pragma once

#include <cstdint>

namespace zrv::core::hardware_controller_mappings_messages {

// --- child containers --------------------------------------------------------
inline constexpr uint32_t kControlContainer = 0;

} // namespace zrv::core::hardware_controller_mappings_messages
