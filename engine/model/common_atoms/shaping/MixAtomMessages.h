// The messages between a mix atom (zrv::common_atoms::MixAtom, model
// thread) and the processor of its
// node (zrv::common_atoms::MixAtomProcessor, audio thread).
#pragma once

#include <cstdint>

namespace zrv::common_atoms::mix_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kMixModeMessage = 0; // int32 mix_mode value id (1: equal power)

} // namespace zrv::common_atoms::mix_messages
