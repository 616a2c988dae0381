// The messages of the indexed kind between an indexed value atom
// (zrv::core::IndexedValueAtom, model thread) and its node
// (zrv::core::IndexedValueAtomNode, audio thread), beside the ones every value
// atom speaks (ValueAtomMessages.h).
#pragma once

#include <cstdint>

namespace zrv::core::indexed_value_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kItemTableMessage = 20;

} // namespace zrv::core::indexed_value_messages
