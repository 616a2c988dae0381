// The messages between a compare atom (zrv::common_atoms::CompareAtom, model
// thread) and the processor of its
// node (zrv::common_atoms::CompareProcessor, audio thread).
#pragma once

#include <cstdint>

namespace zrv::common_atoms::compare_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kComparisonMessage = 0; // int32 comparison value id

} // namespace zrv::common_atoms::compare_messages
