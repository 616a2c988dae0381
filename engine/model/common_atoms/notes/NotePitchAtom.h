// The engine class of note_pitch_atom: its processor is
// NotePitchAtomProcessor (notes shifted by a pitch offset, the fraction as
// tuning). Model thread.
#pragma once

#include "zorva_common_atoms/NotePitchAtomBase.h"

namespace zrv::common_atoms {

class NotePitchAtom : public NotePitchAtomBase {
public:
    // ProcessorCreatorSingleton<NotePitchAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
