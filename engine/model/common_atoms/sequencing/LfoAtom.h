// The engine class of lfo_atom: its processor is LfoAtomProcessor, which
// takes bipolar and transport_time_alignment_delay from the atom when it is
// built and later changes as messages 0 (a bool) and 1 (an int32). Model
// thread.
#pragma once

#include "engine/model/common_atoms/sequencing/LfoAtomMessages.h"
#include "zorva_common_atoms/LfoAtomBase.h"

#include <cstdint>

namespace zrv::common_atoms {

class LfoAtom : public LfoAtomBase {
public:
    // Each stores the value when it differs, then posts it; without a node
    // the message is dropped.
    void applyBipolar(bool value) override;
    void applyTransportTimeAlignmentDelay(int32_t value) override;
    // ProcessorCreatorSingleton<LfoAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
