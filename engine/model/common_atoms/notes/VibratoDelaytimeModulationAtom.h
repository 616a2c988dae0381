// The engine class of vibrato_delaytime_modulation_atom: its processor is
// VibratoDelaytimeModulationAtomProcessor (the delay-time triangle of a
// vibrato); the generated apply forwards time_range_in_seconds as message
// kForwardedTimeRangeInSeconds. Model thread.
#pragma once

#include "zorva_common_atoms/VibratoDelaytimeModulationAtomBase.h"

namespace zrv::common_atoms {

class VibratoDelaytimeModulationAtom : public VibratoDelaytimeModulationAtomBase {
public:
    // ProcessorCreatorSingleton<VibratoDelaytimeModulationAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
