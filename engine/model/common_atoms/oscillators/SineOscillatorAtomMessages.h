// The messages between a sine oscillator atom (zrv::common_atoms::SineOscillatorAtom, model
// thread) and the processor of its
// node (zrv::common_atoms::SineOscillatorProcessor, audio thread).
#pragma once

#include <cstdint>

namespace zrv::common_atoms::sine_oscillator_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kHighQualityMessage = 0; // one Bool

} // namespace zrv::common_atoms::sine_oscillator_messages
