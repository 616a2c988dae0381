// The engine class of gate_detector_atom: its processor is GateDetectorAtomProcessor (a gate with hysteresis and a hold time). Model thread.
#pragma once

#include "zorva_common_atoms/GateDetectorAtomBase.h"

namespace zrv::common_atoms {

class GateDetectorAtom : public GateDetectorAtomBase {
public:
    // ProcessorCreatorSingleton<GateDetectorAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
