// The engine class of bool_or_atom: its processor is engine::BoolOrProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/BoolOrAtomBase.h"

namespace zrv::common_atoms {

class BoolOrAtom : public BoolOrAtomBase {
public:
    // ProcessorCreatorSingleton<engine::BoolOrProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
