// The messages between a send module (zrv::core::SendModule, model thread)
// and its node (zrv::core::SendModuleNode, audio thread).
#pragma once

#include <cstdint>

namespace zrv::core::send_module_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kPreFaderMessage = 0;             // one Bool
inline constexpr int32_t kOutputAlignmentDelayMessage = 1; // Int32, or a delay pack with its store

} // namespace zrv::core::send_module_messages
