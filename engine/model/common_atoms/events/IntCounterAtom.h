// The engine class of int_counter_atom: its processor is IntCounterProcessor; the atom's value does not reach it. Model thread.
#pragma once

#include "zorva_common_atoms/IntCounterAtomBase.h"

namespace zrv::common_atoms {

class IntCounterAtom : public IntCounterAtomBase {
public:
    // ProcessorCreatorSingleton<IntCounterProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
