// The engine class of not_atom: its processor is NotAtomProcessor. Model
// thread.
#pragma once

#include "zorva_common_atoms/NotAtomBase.h"

namespace zrv::common_atoms {

class NotAtom : public NotAtomBase {
public:
    // ProcessorCreatorSingleton<NotAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
