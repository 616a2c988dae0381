// What a value atom node hands to automation recording: the track's
// recorder node implements AutomationRecorder; a track node that has one
// answers it through AutomationRecorderSource. Audio thread, except
// getAutomationRecorder (model thread, when the value node is built).
#pragma once

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace engine {
class NodeOwner;
} // namespace engine

namespace zrv::core {

// Kinds of recorded value entries.
enum class RecordedValueKind : uint8_t {
    change = 0,             // a value change while no automation lane of the value plays
    changeWhilePlaying = 1, // a value change while lane 0 of the value's automation plays
    endOfTouch = 3,
    overrideCleared = 4,
};

struct RecordedAutomationValue {
    double value;    // normalised new value
    double previous; // normalised previous value
    engine::NodeOwner* atom;
    int32_t reserved; // 0
    RecordedValueKind kind;
};

class AutomationRecorder {
public:
    virtual ~AutomationRecorder() = default;
    virtual void addRecordedAutomationValue(const RecordedAutomationValue& entry) noexcept VANTOR_NONBLOCKING = 0;
};

class AutomationRecorderSource {
public:
    virtual ~AutomationRecorderSource() = default;
    virtual AutomationRecorder* getAutomationRecorder() const noexcept = 0;
};

} // namespace zrv::core
