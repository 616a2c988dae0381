// The engine class of sine_resonator_atom: its processor is
// SineResonatorAtomProcessor, which takes is_freq_exponential_pitch from
// the atom when it is built and later changes as message 0 (a bool). Model
// thread.
#pragma once

#include "engine/model/common_atoms/oscillators/SineResonatorAtomMessages.h"
#include "zorva_common_atoms/SineResonatorAtomBase.h"

#include <cstdint>

namespace zrv::common_atoms {

class SineResonatorAtom : public SineResonatorAtomBase {
public:
    // Stores the value, then posts it; without a node the message is
    // dropped.
    void applyIsFreqExponentialPitch(bool value) override;
    // ProcessorCreatorSingleton<SineResonatorAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
