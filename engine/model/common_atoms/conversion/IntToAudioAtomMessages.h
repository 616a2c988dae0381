// The messages between an integer-to-audio atom (zrv::common_atoms::IntToAudioAtom, model
// thread) and the processor of its
// node (zrv::common_atoms::IntToAudioAtomProcessor, audio thread).
#pragma once

#include <cstdint>

namespace zrv::common_atoms::int_to_audio_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kOffsetMessage = 0;     // one Double
inline constexpr int32_t kMultiplierMessage = 1; // one Double
inline constexpr int32_t kSmoothingMessage = 2;  // one Bool

} // namespace zrv::common_atoms::int_to_audio_messages
