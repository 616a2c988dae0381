// The engine class of pulse_oscillator_atom: the engine computes nothing for
// it. Its processor is the silent processor, so that its node still has the
// atom's outports, a constant zero. Model thread.
#pragma once

#include "zorva_common_atoms/PulseOscillatorAtomBase.h"

namespace zrv::common_atoms {

class PulseOscillatorAtom : public PulseOscillatorAtomBase {
public:
    // ProcessorCreatorSingleton<engine::SilentProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
