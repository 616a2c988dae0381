// The engine class of delay_compensation_atom: its processor is DelayCompensationProcessor (audio). Every
// apply of compensation_delay posts message 0 with the delay and, made here,
// a delay store for each of the node's processors. Model thread.
#pragma once

#include "zorva_common_atoms/DelayCompensationAtomBase.h"

namespace zrv::common_atoms {

class DelayCompensationAtom : public DelayCompensationAtomBase {
public:
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
    void applyCompensationDelay(int32_t value) override;
};

} // namespace zrv::common_atoms
