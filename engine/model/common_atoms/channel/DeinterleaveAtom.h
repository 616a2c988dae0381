// The engine class of deinterleave_atom: its processor is DeinterleaveProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/DeinterleaveAtomBase.h"

namespace zrv::common_atoms {

class DeinterleaveAtom : public DeinterleaveAtomBase {
public:
    // ProcessorCreatorSingleton<DeinterleaveProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
