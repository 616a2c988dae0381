// The engine class of midi_timecode_component, which sends MIDI timecode to
// MIDI outputs: every applied rate reaches the node, changed or not, as the
// frames per second, the whole frames per second and the rate's value id;
// without a node only the value is stored. Its node is a
// MidiTimecodeComponentNode (MidiSyncNodes.h). Model thread.
#pragma once

#include "engine/nodes/sequencing/MidiSyncMessages.h"

#include "zorva_core/MidiTimecodeComponentBase.h"

#include <cstdint>

namespace zrv::core {

class MidiTimecodeComponent : public MidiTimecodeComponentBase {
public:
    static constexpr int32_t kRateMessage = midi_sync_messages::kTimecodeRate;

    struct FrameRate {
        double framesPerSecond;
        int32_t wholeFramesPerSecond;
    };
    // Value id 1, 2, 3: 25, 29.97 (29 whole), 30 frames per second; every
    // other id 24.
    static FrameRate frameRateOf(int32_t valueId);

    void applyMidiTimecodeRate(::zrv::core::MidiTimecodeRate* value) override;
    // Built from the current rate, its output on source_to_pull's node.
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
