// The messages between an audio voice combiner atom (zrv::common_atoms::AudioVoiceCombinerAtom, model
// thread) and the processor of its
// node (zrv::common_atoms::AudioVoiceCombinerProcessor, audio thread).
#pragma once

#include <cstdint>

namespace zrv::common_atoms::audio_voice_combiner_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kFadeOutTimeMessage = 1; // one Int32

} // namespace zrv::common_atoms::audio_voice_combiner_messages
