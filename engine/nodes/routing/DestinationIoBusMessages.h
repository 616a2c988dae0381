// The messages between a destination bus (zrv::core::DestinationIoBus, model
// thread) and its node (zrv::core::DestinationIoBusNode, audio thread).
#pragma once

#include <cstdint>

namespace zrv::core::destination_io_bus_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kSourceInsertedMessage = 0; // Int32 index, the source's node (pointer)
inline constexpr int32_t kSourceRemovedMessage = 1;  // Int32 index, the removed source's node (pointer)
inline constexpr int32_t kSourcesClearedMessage = 2; // no values

} // namespace zrv::core::destination_io_bus_messages
