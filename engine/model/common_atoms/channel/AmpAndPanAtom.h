// The engine class of amp_and_pan_atom: its processor is engine::MixerModuleProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/AmpAndPanAtomBase.h"

namespace zrv::common_atoms {

class AmpAndPanAtom : public AmpAndPanAtomBase {
public:
    // ProcessorCreatorSingleton<engine::MixerModuleProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
