// The engine class of tanh_atom: its processor is TanhProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/TanhAtomBase.h"

namespace zrv::common_atoms {

class TanhAtom : public TanhAtomBase {
public:
    // ProcessorCreatorSingleton<TanhProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
