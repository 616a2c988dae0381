// The engine class of note_latch_component, which holds notes after their
// keys are released: enabled, mode (its value id), mono and the velocity
// threshold reach the node on every apply, changed or not; notes_on is only
// stored. request_release_notes asks the node to let go of the held notes.
// Without a node only the value is stored and the request does nothing. Its
// node is a NoteLatchComponentNode. Model thread.
#pragma once

#include "zorva_core/NoteLatchComponentBase.h"

#include <cstdint>

namespace zrv::core {

class NoteLatchComponent : public NoteLatchComponentBase {
public:
    static constexpr int32_t kEnabledMessage = 0;           // one Bool
    static constexpr int32_t kModeMessage = 1;              // one Int32, the mode's value id
    static constexpr int32_t kMonoMessage = 2;              // one Bool
    static constexpr int32_t kVelocityThresholdMessage = 3; // one Int32
    static constexpr int32_t kReleaseNotesMessage = 4;      // no arguments

    void applyEnabled(bool value) override;
    void applyMode(::zrv::core::NoteLatchMode* value) override;
    void applyVelocityThreshold(int32_t value) override;
    void applyIsMono(bool value) override;
    void requestReleaseNotes() override;
    // A NoteLatchComponentNode.
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
