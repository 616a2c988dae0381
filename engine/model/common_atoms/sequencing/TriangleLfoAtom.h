// The engine class of triangle_lfo_atom: its processor is
// TriangleLfoProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/TriangleLfoAtomBase.h"

namespace zrv::common_atoms {

class TriangleLfoAtom : public TriangleLfoAtomBase {
public:
    // ProcessorCreatorSingleton<TriangleLfoProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
