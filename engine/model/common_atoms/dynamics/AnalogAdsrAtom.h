// The engine class of analog_adsr_atom: its processor is
// the library's engine::AnalogAdsrProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/AnalogAdsrAtomBase.h"

namespace zrv::common_atoms {

class AnalogAdsrAtom : public AnalogAdsrAtomBase {
public:
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
