// The messages between a low- or high-cut atom (zrv::common_atoms::LowOrHighCutAtom, model
// thread) and the processor of its
// node (zrv::common_atoms::LowOrHighCutAtomProcessor, audio thread).
#pragma once

#include <cstdint>

namespace zrv::common_atoms::low_or_high_cut_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kPoleCountMessage = 0; // one Int32

} // namespace zrv::common_atoms::low_or_high_cut_messages
