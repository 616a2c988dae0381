// The engine class of direct_midi_relative_hardware_control_adjustment_mapping,
// the base of the four relative encodings: decodes the matched value v into
// an amount (each encoding's decode, with the maximum m, the half range
// h = (m + 1) / 2 and s = num_steps_for_one_rotation, all in double
// precision) and fires a relative adjustment unless the amount is exactly 0.
// num_steps_for_one_rotation 0 would divide by zero and a negative count
// turn the encoder backwards: such a mapping is inert (logged).
#pragma once

#include "zorva_engine_configuration/DirectMidiRelativeHardwareControlAdjustmentMappingBase.h"

namespace zrv::engine_configuration {

class DirectMidiRelativeHardwareControlAdjustmentMapping
    : public DirectMidiRelativeHardwareControlAdjustmentMappingBase {
public:
    void onReadComplete(ostrel::core::ReadOptions* options) override;

    bool fireWithValue(uint64_t value, uint64_t maximum, uint64_t time,
                       HardwareControllerEvent& out) const noexcept VANTOR_NONBLOCKING final;
    // The amount of v. Any thread.
    virtual double decode(double v, double m, double h, double s) const noexcept VANTOR_NONBLOCKING = 0;
};

} // namespace zrv::engine_configuration
