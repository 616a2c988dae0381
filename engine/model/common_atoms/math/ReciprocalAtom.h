// The engine class of reciprocal_atom: its processor is ReciprocalProcessor.
// Model thread.
#pragma once

#include "zorva_common_atoms/ReciprocalAtomBase.h"

namespace zrv::common_atoms {

class ReciprocalAtom : public ReciprocalAtomBase {
public:
    // ProcessorCreatorSingleton<ReciprocalProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
