// The messages between an LFO atom (zrv::common_atoms::LfoAtom, model
// thread) and the processor of its
// node (zrv::common_atoms::LfoAtomProcessor, audio thread).
#pragma once

#include <cstdint>

namespace zrv::common_atoms::lfo_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kBipolarMessage = 0;        // one Bool
inline constexpr int32_t kAlignmentDelayMessage = 1; // one Int32

} // namespace zrv::common_atoms::lfo_messages
