// The engine class of impulse_atom: its processor is the library's band-limited impulse (value events as clicks). Model thread.
#pragma once

#include "zorva_common_atoms/ImpulseAtomBase.h"

namespace zrv::common_atoms {

class ImpulseAtom : public ImpulseAtomBase {
public:
    // ProcessorCreatorSingleton<engine::BandlimitedImpulseProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
