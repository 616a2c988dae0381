// The engine class of xor_atom: its processor is XorAtomProcessor. Model
// thread.
#pragma once

#include "zorva_common_atoms/XorAtomBase.h"

namespace zrv::common_atoms {

class XorAtom : public XorAtomBase {
public:
    // ProcessorCreatorSingleton<XorAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
