// The engine class of note_generator_atom: its processor is
// NoteGeneratorAtomProcessor (note-ons and note-offs from a gate, a key and
// a velocity). Model thread.
#pragma once

#include "zorva_common_atoms/NoteGeneratorAtomBase.h"

namespace zrv::common_atoms {

class NoteGeneratorAtom : public NoteGeneratorAtomBase {
public:
    // ProcessorCreatorSingleton<NoteGeneratorAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
