// The messages between a source selector (zrv::core::SourceSelector, model
// thread) and its node (zrv::core::SourceSelectorNode, audio thread).
#pragma once

#include <cstdint>

namespace zrv::core::source_selector_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kEngineSourceMessage = 0;          // the new source's node (pointer), or null
inline constexpr int32_t kCompensationDelayMessage = 1;     // one Int32, with the delay lines for it
inline constexpr int32_t kShouldCompensateDelayMessage = 2; // one Bool

} // namespace zrv::core::source_selector_messages
