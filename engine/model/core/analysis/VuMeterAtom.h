// The engine class of vu_meter_atom: a level meter whose readings go to its
// shared-memory record. The user interface's peak-hold reset and every
// applied channel count reach the node. Model thread.
#pragma once

#include "zorva_core/VuMeterAtomBase.h"

#include <cstdint>

namespace zrv::core {

class VuMeterAtom : public VuMeterAtomBase {
public:
    // The node's message of the peak-hold reset: an empty pack.
    static constexpr int32_t kResetPeakHoldMessage = 2;
    // The channel count (1, 2, 4 or 8): one Int32 entry.
    static constexpr int32_t kChannelCountMessage = 3;

    // Posts the reset to the node; without a node nothing happens.
    void tellEngineToResetPeakHoldValue() override;
    // Stores the setting, then posts its channel count to the node.
    void applyChannelCount(ChannelCount* value) override;
};

} // namespace zrv::core
