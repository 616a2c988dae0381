// The arpeggiator processor's description as the model gives it: notes,
// the rate, mode, octaves, groove, the step count, 16 velocity and gate
// pairs, retrigger, the two scales; notes and the step index out.
#pragma once

#include "testing/atoms/AtomBench.h"

namespace arpeggiator_ports {

inline atom_bench::DescriptionBuilder arpeggiatorPorts()
{
    return atom_bench::DescriptionBuilder()
        .in(12)
        .in(0)
        .in(24)
        .in(24)
        .in(25)
        .in(24)
        .in(0, 32)
        .in(25)
        .in(0)
        .in(0)
        .out(12)
        .out(24);
}

} // namespace arpeggiator_ports
