// The messages between a track group (zrv::core::TrackGroup, model thread)
// and its node (zrv::core::TrackGroupNode, audio thread), and the node's child
// containers.
#pragma once

#include <cstdint>

namespace zrv::core::track_group_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kActiveMessage = 0; // one Bool

// --- child containers --------------------------------------------------------
inline constexpr uint32_t kMainContainer = 0;
inline constexpr uint32_t kEffectContainer = 1;
inline constexpr uint32_t kMasterContainer = 2;

} // namespace zrv::core::track_group_messages
