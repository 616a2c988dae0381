// The messages between the contents of a plug-in device
// (zrv::core::PluginDeviceContents, model thread) and its node (audio
// thread), both directions. Pointers carry one reference each for the node
// (the proxy, the audio context); a value list handed over with
// kNotAutomatableValuesMessage comes back with kValuesConsumedReport and is
// freed on the model thread.
#pragma once

#include <cstdint>

namespace zrv::core::plugin_device_contents_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kAudioContextMessage = 0;          // proxy, audio context (pointers), bool note output
inline constexpr int32_t kMainInputChannelsMessage = 1;     // int32, int32 (-1: none)
inline constexpr int32_t kSidechainChannelsMessage = 2;     // int32, int32 (-1: none)
inline constexpr int32_t kProxyDiedMessage = 3;             // proxy (pointer): drop it
inline constexpr int32_t kTimeAlignmentDelayMessage = 4;    // int32 samples
inline constexpr int32_t kNoteDestinationMessage = 5;       // node (object pointer) or null
inline constexpr int32_t kSupportsMpeMessage = 6;           // bool
inline constexpr int32_t kNoteExpressionsMessage = 7;       // bool
inline constexpr int32_t kForceMpeMessage = 8;              // bool
inline constexpr int32_t kPitchBendRangeMessage = 9;        // int32
inline constexpr int32_t kAutoSuspendMessage = 10;          // int32 mode
inline constexpr int32_t kPrepareRestartMessage = 11;       // none: answered by kReadyToRestartReport
inline constexpr int32_t kUnloadMessage = 13;               // int32 request id: answered by kReleasedReport
inline constexpr int32_t kNotAutomatableValuesMessage = 15; // pointer: the value list, the node's until returned
inline constexpr int32_t kWindowOpenMessage = 17;           // bool

// --- node to model -----------------------------------------------------------
inline constexpr int32_t kReadyToRestartReport = 12; // none
inline constexpr int32_t kReleasedReport = 14;       // int32 request id
inline constexpr int32_t kValuesConsumedReport = 16; // pointer: the value list

// --- child containers --------------------------------------------------------
inline constexpr uint32_t kParameterContainer = 0; // the parameter atoms' nodes

} // namespace zrv::core::plugin_device_contents_messages
