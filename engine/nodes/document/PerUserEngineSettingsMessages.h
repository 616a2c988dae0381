// The child container of the per-user settings' node
// (zrv::core::PerUserEngineSettingsNode, audio thread), which
// zrv::core::PerUserEngineSettings (model thread) edits.
#pragma once

#include <cstdint>

namespace zrv::core::per_user_engine_settings_messages {

// --- child containers --------------------------------------------------------
inline constexpr uint32_t kPlayerContainer = 0;

} // namespace zrv::core::per_user_engine_settings_messages
