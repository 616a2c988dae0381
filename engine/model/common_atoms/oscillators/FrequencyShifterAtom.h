// The engine class of frequency_shifter_atom: its processor is
// FrequencyShifterAtomProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/FrequencyShifterAtomBase.h"

namespace zrv::common_atoms {

class FrequencyShifterAtom : public FrequencyShifterAtomBase {
public:
    // ProcessorCreatorSingleton<FrequencyShifterAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
