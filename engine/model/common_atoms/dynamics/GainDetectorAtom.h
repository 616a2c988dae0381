// The engine class of gain_detector_atom: its processor is
// GainDetectorAtomProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/GainDetectorAtomBase.h"

namespace zrv::common_atoms {

class GainDetectorAtom : public GainDetectorAtomBase {
public:
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
