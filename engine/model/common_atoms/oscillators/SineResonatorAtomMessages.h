// The messages between a sine resonator atom (zrv::common_atoms::SineResonatorAtom, model
// thread) and the processor of its
// node (zrv::common_atoms::SineResonatorAtomProcessor, audio thread).
#pragma once

#include <cstdint>

namespace zrv::common_atoms::sine_resonator_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kExponentialPitchMessage = 0; // one Bool

} // namespace zrv::common_atoms::sine_resonator_messages
