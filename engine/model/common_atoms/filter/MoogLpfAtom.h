// The engine class of moog_lpf_atom: its processor is the library's
// engine::MoogFilterProcessor, unchanged. Model thread.
#pragma once

#include "zorva_common_atoms/MoogLpfAtomBase.h"

namespace zrv::common_atoms {

class MoogLpfAtom : public MoogLpfAtomBase {
public:
    // ProcessorCreatorSingleton<engine::MoogFilterProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
