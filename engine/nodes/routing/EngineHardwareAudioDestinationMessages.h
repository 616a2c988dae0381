// The messages between a hardware audio destination
// (zrv::core::EngineHardwareAudioDestination, model thread) and its node
// (zrv::core::EngineHardwareAudioDestinationNode, audio thread).
#pragma once

#include <cstdint>

namespace zrv::core::hardware_audio_destination_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kCueAndPreviewMessage = 3; // one Bool

} // namespace zrv::core::hardware_audio_destination_messages
