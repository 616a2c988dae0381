// The engine class of sine_oscillator_atom: its processor is
// SineOscillatorProcessor, which takes high_quality from the atom when it
// is built and later changes as message 0 (a bool). Model thread.
#pragma once

#include "engine/model/common_atoms/oscillators/SineOscillatorAtomMessages.h"
#include "zorva_common_atoms/SineOscillatorAtomBase.h"

#include <cstdint>

namespace zrv::common_atoms {

class SineOscillatorAtom : public SineOscillatorAtomBase {
public:
    // Stores the value, then posts it; without a node the message is
    // dropped.
    void applyHighQuality(bool value) override;
    // ProcessorCreatorSingleton<SineOscillatorProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
