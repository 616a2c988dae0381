// The engine class of pitch_class_mapping_atom: its processor is
// PitchClassMappingAtomProcessor (each pitch class moved to a target class).
// Model thread.
#pragma once

#include "zorva_common_atoms/PitchClassMappingAtomBase.h"

namespace zrv::common_atoms {

class PitchClassMappingAtom : public PitchClassMappingAtomBase {
public:
    // ProcessorCreatorSingleton<PitchClassMappingAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
