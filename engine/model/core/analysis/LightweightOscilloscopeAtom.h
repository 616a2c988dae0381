// The engine class of lightweight_oscilloscope_atom: an oscilloscope of one
// to four signals. Every change of signals_count from the user interface
// reaches the node, also one that leaves the count as it was. Model thread.
#pragma once

#include "engine/nodes/analysis/LightweightOscilloscopeMessages.h"
#include "zorva_core/LightweightOscilloscopeAtomBase.h"

#include <cstdint>

namespace zrv::core {

class LightweightOscilloscopeAtom : public LightweightOscilloscopeAtomBase {
public:
    // Stores the count when it differs, then posts it to the node (when
    // there is one).
    void applySignalsCount(int32_t value) override;
};

} // namespace zrv::core
