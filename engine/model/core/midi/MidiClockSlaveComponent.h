// The engine class of midi_clock_slave_component, which follows MIDI clock
// arriving on a MIDI input: the selected source (its node, made first when
// it has none), the offset and the smoothness reach the node on every apply,
// changed or not; without a node only the value is stored. The node comes
// with the MIDI clock components. Model thread.
#pragma once

#include "zorva_core/MidiClockSlaveComponentBase.h"

#include <cstdint>

namespace zrv::core {

class MidiClockSlaveComponent : public MidiClockSlaveComponentBase {
public:
    static constexpr int32_t kSourceMessage = 0;     // the source's node (pointer), or null
    static constexpr int32_t kOffsetMessage = 1;     // one Double, milliseconds
    static constexpr int32_t kSmoothnessMessage = 2; // one Double

    void setSelectedEngineSource(::zrv::core::DirectMidiNoteSource* target) override;
    void applyOffsetInMilliseconds(double value) override;
    void applySmoothness(double value) override;
};

} // namespace zrv::core
