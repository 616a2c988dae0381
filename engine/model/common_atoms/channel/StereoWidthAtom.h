// The engine class of stereo_width_atom: its processor is StereoWidthAtomProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/StereoWidthAtomBase.h"

namespace zrv::common_atoms {

class StereoWidthAtom : public StereoWidthAtomBase {
public:
    // ProcessorCreatorSingleton<StereoWidthAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
