// The messages between a domain converter atom (zrv::common_atoms::DomainConverterAtom, model
// thread) and the processor of its
// node (zrv::common_atoms::DomainConverterAtomProcessor, audio thread).
#pragma once

#include <cstdint>

namespace zrv::common_atoms::domain_converter_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kSourceDomainMessage = 0;      // int32 numeric_domain value id
inline constexpr int32_t kDestinationDomainMessage = 1; // int32 numeric_domain value id

} // namespace zrv::common_atoms::domain_converter_messages
