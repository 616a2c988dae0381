// The engine class of min_atom: its processor is MinProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/MinAtomBase.h"

namespace zrv::common_atoms {

class MinAtom : public MinAtomBase {
public:
    // ProcessorCreatorSingleton<MinProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
