// The engine class of ahdsr_atom: its processor is
// AhdsrAtomProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/AhdsrAtomBase.h"

namespace zrv::common_atoms {

class AhdsrAtom : public AhdsrAtomBase {
public:
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
