// The engine class of phasemod_oscillator_atom: its processor is
// PhasemodOscillatorAtomProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/PhasemodOscillatorAtomBase.h"

namespace zrv::common_atoms {

class PhasemodOscillatorAtom : public PhasemodOscillatorAtomBase {
public:
    // ProcessorCreatorSingleton<PhasemodOscillatorAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
