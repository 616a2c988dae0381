// The engine class of bend_curve_atom: its processor is
// BendCurveAtomProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/BendCurveAtomBase.h"

namespace zrv::common_atoms {

class BendCurveAtom : public BendCurveAtomBase {
public:
    // ProcessorCreatorSingleton<BendCurveAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
