// The messages between a track (zrv::core::Track, model thread) and its node
// (zrv::core::TrackNode, audio thread): the messages and their packs, the
// node's reports (the monitor report is its AutoMonitorProcessor's) and the
// node's child containers. arm, monitor and auto_monitor reach the node as
// their forwarded values (TrackBase::kForwardedArm, ...; Bool).
#pragma once

#include "engine/graph/Arguments.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace engine {
class EngineNode;
} // namespace engine

namespace zrv::core::track_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kLaunchClipMessage = 0;           // pointer: the clip's node
inline constexpr int32_t kLaunchFromBeatTimeMessage = 1;   // LaunchFromBeatTimeArguments
inline constexpr int32_t kRecordIntoSlotMessage = 2;       // pointer: the slot's node
inline constexpr int32_t kStopMessage = 3;                 // none
inline constexpr int32_t kLaunchArrangementMessage = 6;    // none
inline constexpr int32_t kCancelActionMessage = 7;         // none
inline constexpr int32_t kConvertPitchBendMessage = 12;    // Bool
inline constexpr int32_t kPitchBendRangeUpMessage = 13;    // Int32
inline constexpr int32_t kPitchBendRangeDownMessage = 14;  // Int32
inline constexpr int32_t kFilterNoteChannelMessage = 15;   // Int32
inline constexpr int32_t kOverrideNoteChannelMessage = 16; // Int32
inline constexpr int32_t kClipRemovedMessage = 17;         // pointer: the clip's node
inline constexpr int32_t kActiveMessage = 18;              // Bool
inline constexpr int32_t kCompensationLatencyMessage = 19; // DeviceDelayArguments
inline constexpr int32_t kDelaysMessage = 20;              // TrackDelayArguments
inline constexpr int32_t kNoteOutputDelayMessage = 21;     // engine::DelayArguments

// --- node to model -----------------------------------------------------------
inline constexpr int32_t kLaunchedReport = 4;      // pointer: the clip's model object, or null
inline constexpr int32_t kSlotRecordReport = 5;    // none
inline constexpr int32_t kReturnReport = 8;        // Bool, ignored
inline constexpr int32_t kMonitorReport = 11;      // Bool
inline constexpr int32_t kQueuedReport = 22;       // pointer: a clip's node, or null
inline constexpr int32_t kQueuedStopReport = 23;   // Bool
inline constexpr int32_t kQueuedReturnReport = 24; // Bool
inline constexpr int32_t kActionLaunchedReport = 25;

// --- child containers --------------------------------------------------------
inline constexpr uint32_t kAutomationLaneContainer = 0;
inline constexpr uint32_t kPrerequisiteContainer = 1;

} // namespace zrv::core::track_messages

namespace zrv::core {

// track_messages::kLaunchFromBeatTimeMessage's pack: the clip's node, the
// beat time to launch from and whether the launch waits for the quantum.
class LaunchFromBeatTimeArguments final : public engine::Arguments {
public:
    LaunchFromBeatTimeArguments(engine::EngineNode* clip, double beats, bool quantize) noexcept
    {
        addPointer(clip);
        addDouble(beats);
        addBool(quantize);
    }
    engine::EngineNode* clip() const noexcept VANTOR_NONBLOCKING
    {
        return static_cast<engine::EngineNode*>(getPointer(0));
    }
    double beats() const noexcept VANTOR_NONBLOCKING { return getDouble(1); }
    bool quantize() const noexcept VANTOR_NONBLOCKING { return getBool(2); }
};

} // namespace zrv::core
