// The messages between a track's MIDI parameter container
// (zrv::core::MidiParameterContainer, model thread) and its node
// (zrv::core::MidiParameterContainerNode, audio thread), and the node's child
// container.
#pragma once

#include <cstdint>

namespace zrv::core::midi_parameter_container_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kCallbackRoomMessage = 0; // CallbackRoomArguments: room for the callback list

// --- child containers --------------------------------------------------------
inline constexpr uint32_t kParameterContainer = 0;

} // namespace zrv::core::midi_parameter_container_messages
