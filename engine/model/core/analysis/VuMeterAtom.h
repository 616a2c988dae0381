// The engine class of vu_meter_atom: a level meter whose readings go to its
// shared-memory record. The user interface's peak-hold reset reaches the
// node. Model thread.
#pragma once

#include "zorva_core/VuMeterAtomBase.h"

#include <cstdint>

namespace zrv::core {

class VuMeterAtom : public VuMeterAtomBase {
public:
    // The node's message of the peak-hold reset: an empty pack.
    static constexpr int32_t kResetPeakHoldMessage = 2;

    // Posts the reset to the node; without a node nothing happens.
    void tellEngineToResetPeakHoldValue() override;
};

} // namespace zrv::core
