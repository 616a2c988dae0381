// The engine class of direct_midi_hardware_control_adjustment_mapping: a
// mapping that takes a value out of the MIDI events through its value
// matcher and fires with it. A mapping whose matcher is unusable is inert
// (the matcher logged why).
#pragma once

#include "zorva_engine_configuration/DirectMidiHardwareControlAdjustmentMappingBase.h"

#include <cstdint>

namespace zrv::engine_configuration {

class MidiEventValueMatcher;

class DirectMidiHardwareControlAdjustmentMapping : public DirectMidiHardwareControlAdjustmentMappingBase {
public:
    void onReadComplete(ostrel::core::ReadOptions* options) override;

    Outcome handle(const engine::MidiEvent& event, uint64_t time,
                   HardwareControllerEvent& out) noexcept VANTOR_NONBLOCKING final;
    // The event of a matched value of at most `maximum` (2^bits - 1); false
    // when the value sends nothing. The input's thread.
    virtual bool fireWithValue(uint64_t value, uint64_t maximum, uint64_t time,
                               HardwareControllerEvent& out) const noexcept VANTOR_NONBLOCKING = 0;

private:
    // The owned matcher, fixed after the read.
    MidiEventValueMatcher* mMatcher = nullptr;
};

} // namespace zrv::engine_configuration
