// The engine class of int_delay_compensation_atom: its processor is IntDelayCompensationAtomProcessor. Every
// apply of compensation_delay posts message 0 with the delay and, made here,
// a delay store for each of the node's processors. Model thread.
#pragma once

#include "zorva_common_atoms/IntDelayCompensationAtomBase.h"

namespace zrv::common_atoms {

class IntDelayCompensationAtom : public IntDelayCompensationAtomBase {
public:
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
    void applyCompensationDelay(int32_t value) override;
};

} // namespace zrv::common_atoms
