// The messages of the decimal kind between a decimal value atom
// (zrv::core::DecimalValueAtom and its DecimalValueType, model thread) and its
// node (zrv::core::DecimalValueAtomNode, audio thread), beside the ones every
// value atom speaks (ValueAtomMessages.h).
#pragma once

#include <cstdint>

namespace zrv::core::decimal_value_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kMinMessage = 3;          // one double
inline constexpr int32_t kMaxMessage = 4;          // one double
inline constexpr int32_t kDomainMessage = 5;       // one int32: the domain's value id
inline constexpr int32_t kEngineDomainMessage = 6; // one int32: the domain's value id
inline constexpr int32_t kValueOriginMessage = 7;  // one int32: the origin's value id
inline constexpr int32_t kDefaultValueMessage = 8; // one double

} // namespace zrv::core::decimal_value_messages
