// The engine class of held_impulse_atom: its processor is HeldImpulseAtomProcessor (value events as rectangular pulses). Model thread.
#pragma once

#include "zorva_common_atoms/HeldImpulseAtomBase.h"

namespace zrv::common_atoms {

class HeldImpulseAtom : public HeldImpulseAtomBase {
public:
    // ProcessorCreatorSingleton<HeldImpulseAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
