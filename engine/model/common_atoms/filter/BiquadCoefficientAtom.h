// The engine class of biquad_coefficient_atom: its processor is
// BiquadCoefficientAtomProcessor, which takes the filter type from its
// discrete inport; filter_type stays in the model. Model thread.
#pragma once

#include "zorva_common_atoms/BiquadCoefficientAtomBase.h"

namespace zrv::common_atoms {

class BiquadCoefficientAtom : public BiquadCoefficientAtomBase {
public:
    // ProcessorCreatorSingleton<BiquadCoefficientAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
