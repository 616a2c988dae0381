// The engine class of int_to_bool_atom: its processor is IntToBoolAtomProcessor; no attributes, no messages. Model thread.
#pragma once

#include "zorva_common_atoms/IntToBoolAtomBase.h"

namespace zrv::common_atoms {

class IntToBoolAtom : public IntToBoolAtomBase {
public:
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
