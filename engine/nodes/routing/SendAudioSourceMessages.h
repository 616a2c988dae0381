// The messages between a send's audio source (zrv::core::SendAudioSource,
// model thread) and its node (zrv::core::SendAudioSourceNode, audio thread),
// and the node's child container.
#pragma once

#include <cstdint>

namespace zrv::core::send_audio_source_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kMixerForgottenMessage = 0; // Int32 index

// --- child containers --------------------------------------------------------
inline constexpr uint32_t kMixerContainer = 0;

} // namespace zrv::core::send_audio_source_messages
