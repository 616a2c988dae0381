// The engine class of clock_atom: its processor is ClockAtomProcessor (triggers at a free rate or a note length that follows the transport). Model thread.
#pragma once

#include "zorva_common_atoms/ClockAtomBase.h"

namespace zrv::common_atoms {

class ClockAtom : public ClockAtomBase {
public:
    // ProcessorCreatorSingleton<ClockAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
