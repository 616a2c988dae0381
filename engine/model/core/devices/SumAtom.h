// The engine class of sum_atom: the sum of its connected audio inputs. Model thread.
#pragma once

#include "zorva_core/SumAtomBase.h"

namespace zrv::core {

class SumAtom : public SumAtomBase {
public:
    // ProcessorCreatorSingleton<SumProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::core
