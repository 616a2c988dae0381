// The engine class of step_sequencer_atom: its processor is
// StepSequencerAtomProcessor, which takes transport_time_alignment_delay
// from the atom when it is built and later changes as message 0. Model
// thread.
#pragma once

#include "engine/model/common_atoms/sequencing/StepSequencerAtomMessages.h"
#include "zorva_common_atoms/StepSequencerAtomBase.h"

#include <cstdint>

namespace zrv::common_atoms {

class StepSequencerAtom : public StepSequencerAtomBase {
public:
    // Stores the value when it differs, then posts it (an int32) as
    // kAlignmentDelayMessage; without a node the message is dropped.
    void applyTransportTimeAlignmentDelay(int32_t value) override;
    // ProcessorCreatorSingleton<StepSequencerAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
