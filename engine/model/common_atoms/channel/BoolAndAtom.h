// The engine class of bool_and_atom: its processor is engine::BoolAndProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/BoolAndAtomBase.h"

namespace zrv::common_atoms {

class BoolAndAtom : public BoolAndAtomBase {
public:
    // ProcessorCreatorSingleton<engine::BoolAndProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
