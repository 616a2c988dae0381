// The engine class of timer_atom: its processor is the library's timer (triggers at the frequency of a pitch). Model thread.
#pragma once

#include "zorva_common_atoms/TimerAtomBase.h"

namespace zrv::common_atoms {

class TimerAtom : public TimerAtomBase {
public:
    // ProcessorCreatorSingleton<engine::TimerProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
