// The engine class of biquad_filter_atom: its processor is the library's
// engine::IIRProcessor, unchanged. Model thread.
#pragma once

#include "zorva_common_atoms/BiquadFilterAtomBase.h"

namespace zrv::common_atoms {

class BiquadFilterAtom : public BiquadFilterAtomBase {
public:
    // ProcessorCreatorSingleton<engine::IIRProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
