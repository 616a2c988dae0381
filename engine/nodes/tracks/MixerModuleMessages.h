// The messages between a mixer module (zrv::core::MixerModule, model thread)
// and its node (zrv::core::MixerModuleNode, audio thread), and the node's
// child container.
#pragma once

#include <cstdint>

namespace zrv::core::mixer_module_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kOutputAlignmentDelayMessage = 0; // Int32, or a delay pack with its store
inline constexpr int32_t kSoloMessage = 1;                 // one Bool
inline constexpr int32_t kMutedBySoloInPlaceMessage = 2;   // one Bool

// --- child containers --------------------------------------------------------
inline constexpr uint32_t kSendContainer = 0;

} // namespace zrv::core::mixer_module_messages
