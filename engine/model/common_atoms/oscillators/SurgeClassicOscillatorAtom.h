// The engine class of surge_classic_oscillator_atom: its processor is
// ClassicOscillatorProcessor; no attributes, no messages. Model
// thread.
#pragma once

#include "zorva_common_atoms/SurgeClassicOscillatorAtomBase.h"

namespace zrv::common_atoms {

class SurgeClassicOscillatorAtom : public SurgeClassicOscillatorAtomBase {
public:
    // ProcessorCreatorSingleton<ClassicOscillatorProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
