// The engine class of note_source_arpeggiator_component, which arpeggiates
// the held notes of a note source: enabled, rate, shuffle, gate length,
// mode (its value id), pressure to velocity and octaves reach the node on
// every apply, changed or not; is_free_running is only stored.
// request_release_notes asks the node to let go of the held notes. Without a
// node only the value is stored and the request does nothing. Its node is a
// NoteSourceArpeggiatorComponentNode. Model thread.
#pragma once

#include "zorva_core/NoteSourceArpeggiatorComponentBase.h"

#include <cstdint>

namespace zrv::core {

class NoteSourceArpeggiatorComponent : public NoteSourceArpeggiatorComponentBase {
public:
    static constexpr int32_t kEnabledMessage = 0;               // one Bool
    static constexpr int32_t kRateMessage = 1;                  // one Double
    static constexpr int32_t kShuffleMessage = 2;               // one Bool
    static constexpr int32_t kGateLengthMessage = 3;            // one Double
    static constexpr int32_t kModeMessage = 4;                  // one Int32, the mode's value id
    static constexpr int32_t kUsePressureToVelocityMessage = 5; // one Bool
    static constexpr int32_t kOctavesMessage = 6;               // one Int32
    static constexpr int32_t kReleaseNotesMessage = 7;          // no arguments

    void applyEnabled(bool value) override;
    void applyMode(::zrv::core::NoteSourceArpeggiatorMode* value) override;
    void applyOctaves(int32_t value) override;
    void applyShuffle(bool value) override;
    void applyRate(double value) override;
    void applyGateLength(double value) override;
    void applyUsePressureToVelocity(bool value) override;
    void requestReleaseNotes() override;
    // A NoteSourceArpeggiatorComponentNode.
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
