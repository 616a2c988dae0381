// The engine class of pan_atom: its processor is PanAtomProcessor. Model
// thread.
#pragma once

#include "zorva_common_atoms/PanAtomBase.h"

namespace zrv::common_atoms {

class PanAtom : public PanAtomBase {
public:
    // ProcessorCreatorSingleton<PanAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
