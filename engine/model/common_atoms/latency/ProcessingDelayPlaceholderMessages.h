// The messages between a processing-delay placeholder (zrv::common_atoms::ProcessingDelayPlaceholderComponent, model
// thread) and its node
// (zrv::common_atoms::ProcessingDelayPlaceholderComponentNode, audio thread).
#pragma once

#include <cstdint>

namespace zrv::common_atoms::processing_delay_placeholder_messages {

// --- node to model -----------------------------------------------------------
inline constexpr int32_t kLatencyReport = 0; // one Int32

} // namespace zrv::common_atoms::processing_delay_placeholder_messages
