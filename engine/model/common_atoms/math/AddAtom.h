// The engine class of add_atom: its processor is AddProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/AddAtomBase.h"

namespace zrv::common_atoms {

class AddAtom : public AddAtomBase {
public:
    // ProcessorCreatorSingleton<AddProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
