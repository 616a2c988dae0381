// The engine class of midi_clock_slave_component, which follows MIDI clock
// arriving on a MIDI input: the selected source (its node, made first when
// it has none), the offset and the smoothness reach the node on every apply,
// changed or not, and so does the source's going (as no source); without a
// node only the value is stored. Its node is a
// MidiClockSlaveComponentNode (MidiSyncNodes.h). Model thread.
#pragma once

#include "engine/nodes/sequencing/MidiSyncMessages.h"

#include "zorva_core/MidiClockSlaveComponentBase.h"

#include <cstdint>

namespace zrv::core {

class MidiClockSlaveComponent : public MidiClockSlaveComponentBase {
public:
    static constexpr int32_t kSourceMessage = midi_sync_messages::kSlaveSource;
    static constexpr int32_t kOffsetMessage = midi_sync_messages::kSlaveOffset;
    static constexpr int32_t kSmoothnessMessage = midi_sync_messages::kSlaveSmoothness;

    void setSelectedEngineSource(::zrv::core::DirectMidiNoteSource* target) override;
    // The selected source went (destroyed, or deleted from the model)
    // without a change of the selection: the node lets go of its node
    // before that node is disposed.
    void onWeakTargetForgotten(ostrel::core::Relationship* relationship, ostrel::core::ModelObject* target,
                               int64_t index) override;
    void applyOffsetInMilliseconds(double value) override;
    void applySmoothness(double value) override;
    // Built from the current settings and the selected source's node (made
    // when it has none), at the engine's sample rate.
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
