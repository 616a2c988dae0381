// The engine class of vu_meter_atom: a level meter whose readings go to its
// shared-memory record. The user interface's peak-hold reset and every
// applied channel count reach the node. Model thread.
#pragma once

#include "engine/nodes/analysis/VuMeterMessages.h"
#include "zorva_core/VuMeterAtomBase.h"

#include <cstdint>

namespace zrv::core {

class VuMeterAtom : public VuMeterAtomBase {
public:
    // Posts the reset to the node; without a node nothing happens.
    void tellEngineToResetPeakHoldValue() override;
    // Stores the setting, then posts its channel count to the node.
    void applyChannelCount(ChannelCount* value) override;
};

} // namespace zrv::core
