// The engine class of diatonic_note_transpose_atom: its processor is
// DiatonicNoteTransposeAtomProcessor (notes moved by scale degrees). Model
// thread.
#pragma once

#include "zorva_common_atoms/DiatonicNoteTransposeAtomBase.h"

namespace zrv::common_atoms {

class DiatonicNoteTransposeAtom : public DiatonicNoteTransposeAtomBase {
public:
    // ProcessorCreatorSingleton<DiatonicNoteTransposeAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
