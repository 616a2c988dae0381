// The engine class of time_signature_value_atom: the transport's time
// signature. Its node (engine/nodes/sequencing/TimeSignatureValueAtomNode.h)
// holds the entry in force; the atom sends it the word and its start
// whenever value, start_time, start_measure or start_ticks is applied.
// numerator, denominator, tick_rate and display_value stay on the model
// side. Model thread.
#pragma once

#include "zorva_core/TimeSignatureValueAtomBase.h"

#include <cstdint>

namespace zrv::core {

class TimeSignatureValueAtom : public TimeSignatureValueAtomBase {
public:
    // The node's value message: the pack of an entry (int32 value, int64
    // start in 32.32 beats, int32 start measure, int32 start ticks, bool
    // false), then bool assigning preset.

    ~TimeSignatureValueAtom() override;

    // Each stores the property when it differs, then sends the whole entry.
    void applyValue(int32_t value) override;
    void applyStartTime(double value) override;
    void applyStartMeasure(int32_t value) override;
    void applyStartTicks(int32_t value) override;

    engine::EngineNodePtr createNode() override;
    // Report 0: set_value_from_automation_playback with the entry (the
    // position in beats); others as ValueAtom.
    void receiveNodeMessage(int32_t kind, engine::Arguments* arguments) override;

    // start_time in 32.32 beats, truncated toward zero.
    static int64_t startOf(const TimeSignatureValueAtomBase& atom) noexcept;

private:
    void sendEntry();
};

} // namespace zrv::core
