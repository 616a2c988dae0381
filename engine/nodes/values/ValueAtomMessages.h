// The message ids between a value atom (zrv::core::ValueAtom, model thread)
// and its node (zrv::core::ValueAtomNode, audio thread), and the record the
// node publishes for the user interface. One table per direction; the
// typed kinds add their own ids (3-8, 20, 22-24) beside their atoms.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zrv::core::value_messages {

// --- model to node ----------------------------------------------------------
inline constexpr int32_t kValue = 2;               // value, bool assigning preset
inline constexpr int32_t kHasTrackAutomation = 9;  // bool
inline constexpr int32_t kRestoreAutomation = 12;  // none
inline constexpr int32_t kStartedAdjusting = 15;   // none
inline constexpr int32_t kFinishedAdjusting = 16;  // none
inline constexpr int32_t kTimeAlignmentDelay = 17; // int32
inline constexpr int32_t kPublication = 18;        // forwarded by the embedded helper
inline constexpr int32_t kRecorder = 19;           // pointer: the AutomationRecorder or null
inline constexpr int32_t kAllowAutomation = 21;    // bool
inline constexpr int32_t kMappingForgotten = 25;   // pointer: the node of a mapping that left the list

// --- node to model ----------------------------------------------------------
inline constexpr int32_t kAutomationValue = 0;        // the value
inline constexpr int32_t kEngineValue = 1;            // the value, object: the mapping or null
inline constexpr int32_t kManualOverride = 13;        // bool
inline constexpr int32_t kPlayingClipAutomation = 14; // bool
inline constexpr int32_t kBeginTouch = 28;            // none
inline constexpr int32_t kEndTouch = 29;              // none

} // namespace zrv::core::value_messages

namespace zrv::core::records {

// The published value: the value (int32, or float for decimal values) at 0,
// the automation-playing byte at 5.
struct PublishedValue {
    static constexpr size_t value = 0;
    static constexpr size_t automationPlaying = 5;
    static constexpr size_t bytes = 8;
};

} // namespace zrv::core::records
