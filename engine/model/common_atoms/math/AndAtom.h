// The engine class of and_atom: its processor is AndAtomProcessor. Model
// thread.
#pragma once

#include "zorva_common_atoms/AndAtomBase.h"

namespace zrv::common_atoms {

class AndAtom : public AndAtomBase {
public:
    // ProcessorCreatorSingleton<AndAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
