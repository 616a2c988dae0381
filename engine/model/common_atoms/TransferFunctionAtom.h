// The engine class of transfer_function_atom, below the gain computers: its
// node is a TransferFunctionAtomAtomNode holding the node of the atom's
// engine_analysis_helper (made and attached first when the helper has none);
// the abstract classes name TransferFunctionAtomProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/TransferFunctionAtomBase.h"

namespace zrv::common_atoms {

class TransferFunctionAtom : public TransferFunctionAtomBase {
public:
    engine::EngineNodePtr createNode() override;
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
