// The messages between a selectable audio source
// (zrv::core::SelectableAudioSource, model thread) and its node
// (zrv::core::SelectableAudioSourceNode, audio thread).
#pragma once

#include <cstdint>

namespace zrv::core::selectable_audio_source_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kRecordingDelayMessage = 0; // one Int32

} // namespace zrv::core::selectable_audio_source_messages
